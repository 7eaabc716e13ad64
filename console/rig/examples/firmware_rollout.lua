-- Firmware roll-out with verification: each terminal gets the image beside this rig
-- through the flash erase sequence, restarts, and must then report the new version and
-- answer. The roll-out stops at the first terminal that fails, so that one fault does not
-- spread over the line; with a state file it resumes where it stopped:
--
--   moxtrel --rig firmware_rollout.lua --state rollout.state --junit rollout.xml
local image, version = "firmware.xbh", "2.10"
local terminals = "1-30" -- addresses and ranges: "1-30", or 3, 5, "10-20" in the list below

each_terminal{terminals, name = "firmware " .. version, stop_at_failure = true, function(t)
  case("update", function()
    expect(update_firmware(image, version), "^" .. version:gsub("%.", "%%.") .. "$", "version after the restart")
  end)
  case("answers", function()
    expect(command("ECHO ok"), "^ok$", "answers on the new firmware")
  end)
end}
