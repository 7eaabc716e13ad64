-- Parameter audit across a line: every terminal must carry the parameters below. Each
-- terminal is its own set of cases (one per parameter); a terminal that does not answer
-- fails and the audit goes on with the next one.
--
--   moxtrel --rig param_audit.lua --junit audit.xml --json audit.json
local terminals = "1-30" -- addresses and ranges: "1-30", or 3, 5, "10-20" in the list below
local wanted = {
  {1, "^19200$"},      -- line speed
  {20, "^OSTREL T"},   -- terminal name
  {88, "^0$"},         -- no boot request left behind
}

each_terminal{terminals, name = "parameters", function(t)
  for _, parameter in ipairs(wanted) do
    local number, pattern = parameter[1], parameter[2]
    case("parameter " .. number, function()
      expect(param(number), pattern, "parameter " .. number)
    end)
  end
end}
