#pragma once
// What the programs tell caches about an answer: its lifetime
// (Cache-Control), and the answers that cost no drawing: the redirect of a
// query that is not in canonical form.
#include <string>

// Seconds a cache may keep the redirect to a canonical query, and a 400.
inline constexpr int kRedirectMaxAge = 86400;
inline constexpr int kBadRequestMaxAge = 60;

// The Cache-Control line ("Cache-Control: ...\r\n") of an error answer: a
// 400 is kept briefly (the same query gets the same answer), a server
// fault not at all.
std::string error_cache_field(int status);

// Answers with a permanent redirect to `canonical`, the program's own path
// (SCRIPT_NAME) with that query.
void send_redirect(const std::string& canonical);
