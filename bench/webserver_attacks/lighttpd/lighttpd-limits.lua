-- What clients may make the server start, for the configuration's
-- magnet.attract-raw-url-to (mod_magnet, lighttpd-modules-lua): it runs once
-- a request's headers are in, before its program starts, and answers "503
-- Service Unavailable" (with Retry-After) to a request past a limit below.
-- The same script is its magnet.attract-response-start-to: at a reply's
-- start it only charges a "401" to its address's rate.
--
-- Each request in progress through "/cgi-bin/" is one webcgi process, which
-- the server starts as soon as the request's headers are in (bodies stream
-- to it): at most 40 come from one client address and at most 64 run in all.
-- Connections that wait for their headers, that lie idle between requests
-- or that are being closed hold no process and are not counted.
--
-- A request without a session (a login or an e-mail link login, or one that
-- carries no session cookie and is answered 401) has its own bounds, so that
-- clients without an account at a few addresses cannot take what the users
-- need:
-- * a rate per address: 96 at once, then 16 a second (a login, a link login
--   or a request without a session cookie costs one when it comes, a reply
--   401 one more); past it every request of the address is refused until
--   its rate allows one again. 32 users behind one router log in and go on
--   with their sessions well within it.
-- * at most 48 of the 64 processes; once they are taken, only an address
--   that holds none of them gets one.
-- * a login whose body is still coming ("readpost": webcgi waits for it, at
--   most 2 s) holds one of at most 4 per address and 32 in all; once the 32
--   are taken, only an address that holds none of them gets one. A page
--   sends its login in one packet: it is in this state for no time at all.
-- lighttpd 1.4.69 keeps nothing of a script between requests but
-- lighty.server.plugin_stats (integers), and runs no script when a request
-- ends: the rates live there, and the processes are counted by one pass over
-- the server's requests, for requests within their address's rate only
-- (bench/lighttpd_limits measures what it costs).
local per_address, in_all = 40, 64
local open_in_all = 48
local slow_per_address, slow_in_all = 4, 32
local rate_burst, rate_per_second = 96, 16

local program, open_routes = "/cgi-bin/webcgi", { ["/1000"] = true, ["/1018"] = true }
local in_progress = {
  ["req-end"] = true, ["readpost"] = true, ["handle-req"] = true, ["resp-start"] = true, ["write"] = true,
}

-- Whether a request's route is one open without a session: its path names
-- it, or, once the server has found the program, its path-info does.
local function open_route(a)
  local path = a["uri.path"] or ""
  if path == program then
    return open_routes[a["request.path-info"]] == true
  end
  return path:sub(1, #program) == program and open_routes[path:sub(#program + 1)] == true
end

-- The rate's slot of an address: a fixed table of 4 096, whatever the
-- number of addresses that come (two that share a slot share a rate). Its
-- value is the time (ms) at which the address's rate is clear again.
local function rate_key(addr)
  local h = 5381
  for i = 1, #addr do
    h = (h * 33 + addr:byte(i)) % 4096
  end
  return "webcgi.rate." .. h
end

local function now_ms()
  local s, ns = lighty.c.hrtime()
  return s * 1000 + ns // 1000000
end

-- Whether an address is within its rate; charged with one request when
-- `cost` is set (a refused request costs nothing).
local function within_rate(addr, cost)
  local stats, key, now = lighty.server.plugin_stats, rate_key(addr), now_ms()
  local clear = math.max(stats[key] or 0, now)
  local step = 1000 // rate_per_second
  if clear - now > (rate_burst - 1) * step then
    return false
  end
  if cost then
    stats[key] = clear + step
  end
  return true
end

local r = lighty.r
local a = r.req_attr
local addr = a["request.remote-addr"]
local status = r.req_item.http_status

-- The reply's start (magnet.attract-response-start-to): a request answered
-- "401 Unauthorized" had no session; it costs its address one more.
if status and status ~= 0 then
  if status == 401 then
    local stats, key = lighty.server.plugin_stats, rate_key(addr)
    stats[key] = math.max(stats[key] or 0, now_ms()) + 1000 // rate_per_second
  end
  return
end

local function refuse(why)
  r.resp_header["Retry-After"] = "5"
  r.resp_header["Content-Type"] = "text/plain"
  -- A body of its own, or the server's error page would drop the header.
  r.resp_body.set({why .. "\n"})
  return 503
end

-- Whether a request carries no session cookie.
local function no_cookie(q)
  return not (q.req_header["Cookie"] or ""):find("sessionId=", 1, true)
end

local login = open_route(a)
local open = login or no_cookie(r)
if not within_rate(addr, open) then
  return refuse("too many requests")
end

local mine, all, mine_open, all_open, mine_slow, all_slow = 0, 0, 0, 0, 0, 0
for q in lighty.server.irequests() do
  local qa = q.req_attr
  local stage = qa["request.stage"]
  if in_progress[stage] then
    local same = qa["request.remote-addr"] == addr
    all = all + 1
    if same then
      mine = mine + 1
    end
    local ql = open_route(qa)
    if ql or no_cookie(q) then
      all_open = all_open + 1
      if same then
        mine_open = mine_open + 1
      end
      if ql and stage == "readpost" and q.req_item.http_status == 0 then
        all_slow = all_slow + 1
        if same then
          mine_slow = mine_slow + 1
        end
      end
    end
  end
end
-- This request is among them (in "readpost" while this script runs).
if mine > per_address or all > in_all then
  return refuse("too many requests at once")
end
if open and all_open > open_in_all and mine_open > 1 then
  return refuse("too many requests at once")
end
if login and (mine_slow > slow_per_address or (all_slow > slow_in_all and mine_slow > 1)) then
  return refuse("too many requests at once")
end
