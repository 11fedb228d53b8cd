// An empty program, linked statically: the least a process start and exit
// costs, for lgt_minimum.
int main() { return 0; }
