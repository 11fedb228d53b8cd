#pragma once
// One FastCGI worker: accepts requests on a listening socket and answers
// each as the CGI programs answer it, byte for byte, in this one process.
//
// The answer of a request is held in memory until the request is over and
// then handed to the web server whole, so that no limit or fault can leave
// a half answer behind: when the time limit passes, or a lower layer ends
// the process on a failed allocation, the worker writes its prepared 503 or
// 500 straight onto the connection as FastCGI records and ends; its
// supervisor starts another.
//
// Which program answers is named by the request's SCRIPT_NAME: its last
// part beginning with "lgtstat" asks for the activity numbers, "lgtwms"
// for the map service, anything else for the picture. The request's parameters are the programs'
// environment, before the worker's own (which stays for what the request
// does not set: LGT_TIME_LIMIT, TZ, ...).
//
// Between requests a worker keeps the projected terrain raster, read again
// when the terrain file's identity changes (render/topo.h), the parsed
// strikes of the raw day files, read on when a file grew
// (lightning/raw_strikes.h), the decoded grid files (lightning/grid_file.h),
// the parsed colour table, map lines and station lists
// (util/file_identity.h) and gd's loaded fonts (overlay/fonts.h), each
// taken again when its file changes.
struct WorkerSettings {
  int listen_fd = 0;       // the listening socket (FastCGI's convention: 0)
  long max_requests = 0;   // answered before the worker ends to be renewed; 0: no bound
  long strikes_mb = 128;   // the raw day files' strikes kept between requests, MB; 0: none
  long grids_mb = 256;     // the decoded grid files kept between requests, MB; 0: none
};

// Serves until max_requests are answered or SIGTERM; the exit status.
int run_worker(const WorkerSettings& s);

// Whether a request with this SCRIPT_NAME (nullptr: none) asks for the
// activity numbers, or for the map service.
bool asks_for_numbers(const char* script_name);
bool asks_for_map_service(const char* script_name);
