-- Requests in progress at once, for the configuration's magnet.attract-raw-url-to
-- (mod_magnet, lighttpd-modules-lua). Each request in progress through
-- "/cgi-bin/" is one webcgi process, which the server starts as soon as the
-- request's headers are in, or, for the routes open without a session, once
-- their body is whole: at most 40 of them come from one client address and at
-- most 64 run in all; a request past either is answered "503 Service
-- Unavailable" here, before its program starts. Connections that wait for
-- their headers, that lie idle between requests or that are being closed hold
-- no process and are not counted, nor is a request whose body the server is
-- still taking whole: it has no program yet (it is in "readpost" until its
-- body is in, then in "handle-req" while its program runs).
local per_address, in_all = 40, 64
local in_progress = {
  ["req-end"] = true, ["readpost"] = true, ["handle-req"] = true, ["resp-start"] = true, ["write"] = true,
}
-- The routes whose body the server takes whole (the configuration's
-- $HTTP["url"] condition names the same ones).
local program, taken_whole = "/cgi-bin/webcgi", { ["/1000"] = true, ["/1018"] = true }

-- Whether a request's route is one of them: its path names it, or, once the
-- server has found the program, its path-info does.
local function route_taken_whole(a)
  local path = a["uri.path"] or ""
  if path == program then
    return taken_whole[a["request.path-info"]] == true
  end
  return path:sub(1, #program) == program and taken_whole[path:sub(#program + 1)] == true
end

local function holds_process(q)
  local a = q.req_attr
  local stage = a["request.stage"]
  if not in_progress[stage] then
    return false
  end
  return not (stage == "readpost" and route_taken_whole(a))
end

local r = lighty.r
-- A login's program starts once its body is in: until then this script asks
-- the server to take the body whole (collect) and returns; the server runs it
-- again once the body is in, and the login counts then, against what runs
-- when its program would start.
if route_taken_whole(r.req_attr) and not r.req_body.collect then
  return
end
local addr = r.req_attr["request.remote-addr"]
local mine, all = 0, 0
-- This request is among them.
for q in lighty.server.irequests() do
  if holds_process(q) then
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
