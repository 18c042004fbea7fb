-- Requests in progress at once, for the configuration's magnet.attract-raw-url-to
-- (mod_magnet, lighttpd-modules-lua). Each request in progress through
-- "/cgi-bin/" is one webcgi process, which the server starts as soon as the
-- request's headers are in: at most 16 of them come from one client address
-- and at most 64 run in all; a request past either is answered "503 Service
-- Unavailable" here, before any program starts. Connections that wait for
-- their headers, that lie idle between requests or that are being closed hold
-- no process and are not counted.
local per_address, in_all = 16, 64
local in_progress = {
  ["req-end"] = true, ["readpost"] = true, ["handle-req"] = true, ["resp-start"] = true, ["write"] = true,
}

local r = lighty.r
local addr = r.req_attr["request.remote-addr"]
local mine, all = 0, 0
-- This request is among them.
for q in lighty.server.irequests() do
  if in_progress[q.req_attr["request.stage"]] then
    all = all + 1
    if q.req_attr["request.remote-addr"] == addr then
      mine = mine + 1
    end
  end
end
if mine > per_address or all > in_all then
  r.resp_header["Retry-After"] = "5"
  r.resp_header["Content-Type"] = "text/plain"
  -- A body of its own, or the server's error page would drop the header.
  r.resp_body.set({"too many requests at once\n"})
  return 503
end
