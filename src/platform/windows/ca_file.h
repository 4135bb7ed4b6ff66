// The check of a WinHTTP request's server against the authorities of a CA
// file alone, in place of the system's store: the certificate the server
// presented must chain to one of them, with no fault in its chain, and be
// for the host the request went to. The file (PEM, one or more
// "-----BEGIN CERTIFICATE-----" blocks, at most 1 MiB) is read by the first
// check, and what it held serves the later checks with the same file name;
// a file that cannot be read or holds no certificate fails every check, so
// nothing falls back to the system's store.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <string>

// Throws HttpError at HttpStep::Send when the file cannot be used, or the
// server the request reached (its handshake done, whether or not the request
// has been sent yet) is not one its authorities vouch for. WinHTTP must be
// told to let an unknown root through (SECURITY_FLAG_IGNORE_UNKNOWN_CA),
// which this check stands in for.
void checkServerCertificate(HINTERNET request, const std::string& caFile, const std::wstring& host);
