-- Smoke check of one terminal: it answers, tells its firmware, lists its files, keeps its
-- clock and shows its memory. It runs on the channel and the terminal of the settings
-- file, as the window would open them:
--
--   moxtrel --rig smoke.lua --junit smoke.xml
select()

case("answers", function()
  expect(command("ECHO ping"), "^ping$", "echo")
end)

case("firmware", function()
  expect(command("VER"), "^VER %S+", "firmware version")
end)

case("files", function()
  expect(#files("*"), function(n) return n > 0, "no file at all" end, "files listed")
end)

case("clock", function()
  local date, time = clock()
  expect(date, "^[0-6]%d%d[01]%d[0-3]%d$", "date (wYYMMDD)")
  expect(time, "^[0-2]%d[0-5]%d[0-5]%d$", "time (HHMMSS)")
end)

case("memory", function()
  expect(command("MEM 0000"), "^MEM 0000 %x+$", "memory dump")
end)
