-- Renders the test phrase through ZELK in a new headless session and exports it to a WAV file.
-- Environment: ZELK_SESSION_DIR (an empty folder), ZELK_EXPORT_DIR, ZELK_RATE, and ZELK_PLUGIN_TYPE
-- (LXVST, the default, or LV2) with ZELK_PLUGIN (the name or URI the host knows it by).
local session_dir = os.getenv ("ZELK_SESSION_DIR")
local export_dir = os.getenv ("ZELK_EXPORT_DIR")
local rate = tonumber (os.getenv ("ZELK_RATE") or "48000")
local seconds = 2.2
local plugin_type = os.getenv ("ZELK_PLUGIN_TYPE") or "LXVST"
local plugin_name = os.getenv ("ZELK_PLUGIN") or "RIROre"

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
backend:set_device_name ("Silence")
backend:set_sample_rate (rate)
backend:set_buffer_size (512)

local s = create_session (session_dir, "zelk", rate)
assert (s, "no session")

local instrument = ARDOUR.LuaAPI.new_plugin_info (plugin_name, ARDOUR.PluginType[plugin_type])
assert (not instrument:isnil (), "ZELK not found")
local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
	ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, instrument, nil, nil, 1, "zelk",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()
assert (track, "no track")

local phrase = ARDOUR.LuaAPI.new_luaproc (Session, "ZELK Test Phrase")
assert (not phrase:isnil (), "phrase script not found")
track:add_processor_by_index (phrase, 0, nil, true)

local export = Session:simple_export ()
export:set_range (0, math.floor (seconds * rate))
export:set_folder (export_dir)
export:set_name ("zelk")
export:set_preset ("75969a1c-3133-4694-864b-a1fa50e43348") -- "WAV @ session-rate"
local exported = export:run_export ()
print ("run_export: " .. tostring (exported))
-- The verdict goes to a file, closed at once: luasession sometimes aborts while it tears the session
-- down, and the abort throws away what is still buffered for a piped standard output.
local verdict = assert (io.open (export_dir .. "/run_export.txt", "w"))
verdict:write ("run_export: " .. tostring (exported) .. "\n")
verdict:close ()
Session:save_state ("", false, false, false, false, false)
close_session ()
