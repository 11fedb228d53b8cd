#pragma once
// Minimal CGI layer: cgiOut is the response stream (standard output). The
// program defines cgiMain (app/cgi_main.h); the process entry calls it and
// returns its result as the exit status.
#include <csignal>
#include <cstddef>
#include <cstdio>

extern FILE* cgiOut;
// Set once the first byte of the response header is about to be written;
// read by signal handlers, which may only answer while it is 0.
extern volatile std::sig_atomic_t cgiResponseStarted;

// errno of the first failed write to cgiOut, 0 while every write succeeded.
extern int cgiOutErrno;

// Writes `n` bytes to cgiOut; false (and cgiOutErrno set) when they could
// not all be written.
bool cgiWrite(const void* data, std::size_t n);
// Writes "Content-type: <type>\r\n\r\n" to cgiOut.
void cgiHeaderContentType(const char* mimeType);
// Writes a whole status response to cgiOut: "Status: <code> <reason>",
// text/plain, `fields` (lines ending in "\r\n"), and `body` as its one line.
void cgiHeaderStatusLine(int status, const char* body, const char* fields = "");
// Writes a header: "Status: <code> <reason>" unless `status` is 200, then
// `fields` (each line ending in "\r\n"), then the blank line.
void cgiHeader(int status, const char* fields);
// The reason phrase of the statuses the program answers with.
const char* cgiReasonPhrase(int status);
