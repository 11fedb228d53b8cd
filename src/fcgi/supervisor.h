#pragma once
// The manager of a pool of workers: forks them, starts another for each
// that ends (renewed after its bound of requests, ended by the time limit,
// a fatal error or a signal), and on SIGTERM or SIGINT ends them all and
// returns. A worker that ends within a second of its start is replaced
// a second later, so that a broken installation does not fork in a loop.
// Endings other than a renewal are logged on standard error.

// Runs `work` in `workers` processes; returns the manager's exit status.
int supervise(int workers, int (*work)(void* arg), void* arg);
