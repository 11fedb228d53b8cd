#!/usr/bin/env python3
"""The FastCGI program against the CGI programs on the same requests,
interleaved: for each case, RUNS pairs, each a CGI run (its process's user
and system time) and a FastCGI request to one warm worker (the worker's
user and system time, read from /proc before and after). Prints each
case's CPU time per request of both, their ratio and the wall time, and
checks that the answers are byte for byte the same (exit status 1 if not).

  bench-fcgi.py CGI STAT_CGI FCGI RUNS            (the programs built for one data root)

A case's query may hold {n}, replaced by the run's number: a new view each
run (a zoom that moves), as a storm's navigating users ask them.
"""
import os, socket, statistics, struct, subprocess, sys, tempfile, time

CASES = [
    ("realtime-50k", "map", "N&M&R&201207151430&60&N&150&80&600&640&600&640"),
    ("realtime-50k-zoom-new-view", "map", "N&M&R&201207151430&60&N&150&80&600&640&600&640&2&{x}-{y}"),
    ("realtime-50k-numbers", "stat", "N&M&R&201207151430&60&N&150&80&600&640&600&640"),
    ("realtime-50k-zoom-numbers", "stat", "N&M&R&201207151430&60&N&150&80&600&640&600&640&2&{x}-{y}"),
    ("realtime-50k-zoom-popup", "map", "N&M&R&201207151430&60&P&150&80&600&640&600&640&26&300-320&10040-9980"),
    ("realtime-50k-land", "map", "L&M&R&201207151430&60&N&150&80&600&640&600&640"),
    ("realtime-50k-sea", "map", "S&M&R&201207151430&60&N&150&80&600&640&600&640"),
    ("yearly-11", "map", "N&M&Y&201207151430&10&N&150&80&600&640&600&640"),
    ("daily-101", "map", "N&M&D&201207150000&100&N&150&80&600&640&600&640"),
]
ENV = {"TZ": "UTC", "LGT_DIAGNOSTICS": "0", "GATEWAY_INTERFACE": "CGI/1.1", "REQUEST_METHOD": "GET"}


def fcgi_request(path, params):
    def rec(t, body):
        return struct.pack(">BBHHBB", 1, t, 1, len(body), 0, 0) + body
    def nv(k, v):
        out = b""
        for s in (k, v):
            n = len(s)
            out += bytes([n]) if n < 128 else struct.pack(">I", n | 0x80000000)
        return out + k + v
    body = b"".join(nv(k.encode(), v.encode()) for k, v in params.items())
    msg = rec(1, struct.pack(">HB5x", 1, 0)) + rec(4, body) + rec(4, b"") + rec(5, b"")
    s = socket.socket(socket.AF_UNIX)
    s.connect(path)
    s.sendall(msg)
    data = b""
    while True:
        chunk = s.recv(1 << 20)
        if not chunk:
            break
        data += chunk
    s.close()
    out, at = b"", 0
    while at + 8 <= len(data):
        _, t, _, n, pad, _ = struct.unpack(">BBHHBB", data[at:at + 8])
        if t == 6:
            out += data[at + 8:at + 8 + n]
        at += 8 + n + pad
    return out


def cpu_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def workers_of(manager):
    kids = []
    for task in os.listdir(f"/proc/{manager}/task"):
        with open(f"/proc/{manager}/task/{task}/children") as f:
            kids += [int(p) for p in f.read().split()]
    return kids


def main():
    cgi, stat, fcgi, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    tmp = tempfile.mkdtemp()
    sock = os.path.join(tmp, "sock")
    env = dict(os.environ, **ENV)
    manager = subprocess.Popen([fcgi, "--socket", sock, "--workers", "1", "--max-requests", "0"], env=env,
                               stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists(sock):
            break
        time.sleep(0.05)
    time.sleep(0.2)
    worker = workers_of(manager.pid)[0]
    differ = 0
    print(f"| request | CGI CPU ms | FastCGI CPU ms | ratio | CGI wall ms | FastCGI wall ms |")
    print(f"|---|---|---|---|---|---|")
    for name, prog, query in CASES:
        script = "/cgi-bin/lgtstat.cgi" if prog == "stat" else "/cgi-bin/lgtmap.cgi"
        exe = stat if prog == "stat" else cgi
        c_cpu, f_cpu, c_wall, f_wall = [], [], [], []
        f_total = 0.0
        for n in range(runs + 1):
            q = query.format(x=200 + n % 200, y=200 + (n * 7) % 240)
            params = dict(ENV, QUERY_STRING=q, SCRIPT_NAME=script)
            t0 = time.perf_counter()
            p = subprocess.Popen([exe], env=dict(env, **params), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            out_cgi = p.stdout.read()
            _, _, ru = os.wait4(p.pid, 0)
            t1 = time.perf_counter()
            before = cpu_of(worker)
            t2 = time.perf_counter()
            out_fcgi = fcgi_request(sock, params)
            t3 = time.perf_counter()
            after = cpu_of(worker)
            if n == 0:
                continue  # the worker's first sight of the files
            c_cpu.append((ru.ru_utime + ru.ru_stime) * 1000)
            f_total += (after - before) * 1000
            c_wall.append((t1 - t0) * 1000)
            f_wall.append((t3 - t2) * 1000)
            if out_cgi != out_fcgi and b"max-age" not in out_cgi[:300]:
                differ += 1
            elif out_cgi != out_fcgi:
                # the lifetime counts seconds: compare without the header
                if out_cgi.split(b"\r\n\r\n", 1)[1:] != out_fcgi.split(b"\r\n\r\n", 1)[1:]:
                    differ += 1
        c = statistics.mean(c_cpu)
        f = f_total / runs
        print(f"| {name} | {c:.1f} | {f:.1f} | {f / c:.2f} | {statistics.median(c_wall):.1f} | "
              f"{statistics.median(f_wall):.1f} |")
    manager.terminate()
    manager.wait()
    if differ:
        print(f"{differ} answers differ", file=sys.stderr)
        sys.exit(1)


main()
