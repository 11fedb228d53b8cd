#pragma once
// The activity program's entry: reads the request from the environment,
// answers on cgiOut, returns the process exit status.
int statMain();
