// Prints the view window the program replays for each query read from
// standard input, one a line: "orgX orgY sizeX sizeY depth", or "error" and
// the reason when the program refuses the query. The page's tests run it
// over random step lists and compare the page's own replay.
#include <cstdio>
#include <iostream>
#include <string>

#include "request/parameter.h"

int main() {
  // The request reader writes its trace to stderr; only stdout is the answer.
  std::string line;
  while (std::getline(std::cin, line)) {
    RequestError err;
    const PARAM_INFO v = param_setting_from(line.c_str(), &err);
    if (err)
      std::printf("error %s\n", err.message.c_str());
    else
      std::printf("%d %d %d %d %d\n", v.nOrgX, v.nOrgY, v.nSizeX, v.nSizeY, v.nzoomdepth);
  }
  return 0;
}
