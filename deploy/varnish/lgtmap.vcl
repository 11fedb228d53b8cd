# lgtmap behind Varnish (Debian's varnish, VCL 4.1): several backend hosts,
# each serving the programs with one of the web server files of deploy/
# over the same data tree. Put the backends' addresses below, then
#
#   cp lgtmap.vcl /etc/varnish/default.vcl && systemctl restart varnish
#
# Give the cache room for a day's distinct pictures and the expired copies
# kept for revalidation (beresp.keep below): Debian's unit starts varnishd
# with -s malloc,256m, and a full storage fails fetches ("Could not get
# storage"); 1 GB or more suits (systemctl edit varnish, its ExecStart).
#
# Lifetimes are the programs' own (Cache-Control by what each answer
# depends on); every query reaches them in one canonical form, because the
# programs redirect any other text to it (the redirect is cached too).
vcl 4.1;

import directors;

# The health answer: 200 while the host's installation is whole and the
# feed fresh, 503 otherwise; it reads no data and is never cached.
probe lgtmap_health {
  .url = "/cgi-bin/lgtmap.cgi?health";
  .expected_response = 200;
  .interval = 500ms;
  .timeout = 1s;
  .window = 3;
  .threshold = 2;
  .initial = 2;
}

# One block per backend host. The programs answer 503 themselves after
# LGT_TIME_LIMIT (20 s); Varnish waits longer than that.
backend lgt1 {
  .host = "10.0.0.11";
  .port = "80";
  .probe = lgtmap_health;
  .connect_timeout = 1s;
  .first_byte_timeout = 25s;
  .between_bytes_timeout = 5s;
}
backend lgt2 {
  .host = "10.0.0.12";
  .port = "80";
  .probe = lgtmap_health;
  .connect_timeout = 1s;
  .first_byte_timeout = 25s;
  .between_bytes_timeout = 5s;
}
backend lgt3 {
  .host = "10.0.0.13";
  .port = "80";
  .probe = lgtmap_health;
  .connect_timeout = 1s;
  .first_byte_timeout = 25s;
  .between_bytes_timeout = 5s;
}

# The hosts on a consistent-hashing ring (the shard director): each query
# has its own order of the hosts, the first healthy one answers it, and a
# retry takes the next one in that order, never the host that just failed
# (a round of the hosts shared by every fetch could hand one request's
# every try to a host that died before its probe noticed).
sub vcl_init {
  new lgtmap = directors.shard();
  lgtmap.add_backend(lgt1);
  lgtmap.add_backend(lgt2);
  lgtmap.add_backend(lgt3);
  lgtmap.reconfigure();
}

sub vcl_recv {
  set req.backend_hint = lgtmap.backend(resolve=LAZY);
  if (req.method != "GET" && req.method != "HEAD") {
    return (pass);
  }
  if (req.url ~ "^/cgi-bin/lgt(map|stat|wms)\.cgi\?health$") {
    return (pass);
  }
  # Answers do not depend on cookies or credentials.
  unset req.http.Cookie;
  unset req.http.Authorization;
  # Requests for one key wait for the first one's answer (Varnish
  # coalesces them), so a storm's "now" is drawn once a minute.
  return (hash);
}

# The key is the path and the query alone: every name of the site shares
# one copy of each picture.
sub vcl_hash {
  hash_data(req.url);
  return (lookup);
}

sub vcl_backend_fetch {
  # Try N goes to the Nth healthy host in the query's order.
  set bereq.backend = lgtmap.backend(by=URL, alt=bereq.retries, healthy=ALL);
}

sub vcl_backend_response {
  # A host that fails answers on another one (the request is a GET):
  # up to four tries, one more than the hosts.
  if (beresp.status >= 500 && bereq.retries < 3) {
    return (retry);
  }
  # The whole body is fetched before the client gets anything: a host that
  # dies halfway through an answer then ends in vcl_backend_error, which
  # tries the next host, instead of sending the client an answer cut short.
  # (The answers are small: a picture of some 30 KB.)
  set beresp.do_stream = false;
  # Grace only as the programs allow it (stale-while-revalidate, which
  # Varnish reads into beresp.grace); without it, none.
  if (beresp.http.Cache-Control !~ "stale-while-revalidate") {
    set beresp.grace = 0s;
  }
  # Expired copies are kept a while for revalidation: the programs answer
  # a matching If-None-Match with 304, without drawing.
  set beresp.keep = 1h;
  return (deliver);
}

sub vcl_backend_error {
  # No connection to a host (killed, rebooting), or it hung up before the
  # whole answer was in: the next one.
  if (bereq.retries < 3) {
    return (retry);
  }
}

sub vcl_deliver {
  set resp.http.X-Cache = "MISS";
  if (obj.hits > 0) {
    set resp.http.X-Cache = "HIT";
  }
}
