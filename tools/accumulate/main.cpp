// lgt_accumulate: raw strike day files to accumulated distribution files.
#include <cstdio>

#include "accumulate/accumulate.h"

int main(int argc, char** argv) { return accumulate::run_command(argc, argv, stdout, stderr); }
