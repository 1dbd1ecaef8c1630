ardour {
	["type"]    = "dsp",
	name        = "ZELK Test Phrase",
	category    = "Utility",
	license     = "MIT",
	author      = "ZELK FM",
	description = [[Plays a fixed phrase while the transport rolls: controllers that select a pure
sine tone (connection 7, only C2 keyed) with the fastest release, then four notes, each 0.4 s long
with 0.1 s between, so that no release overlaps the next note.]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

local rate = 48000

function dsp_init (sample_rate)
	rate = sample_rate
end

-- Events in seconds from the start: status, data 1, data 2.
local phrase = {
	{ 0.00, 0xB0, 14, 127 },  -- connection 7: C2 alone is a sine
	{ 0.00, 0xB0, 62, 0 },    -- C2 release rate 15
	{ 0.05, 0x90, 57, 100 }, { 0.45, 0x80, 57, 0 },
	{ 0.55, 0x90, 64, 100 }, { 0.95, 0x80, 64, 0 },
	{ 1.05, 0x90, 69, 100 }, { 1.45, 0x80, 69, 0 },
	{ 1.55, 0x90, 76, 100 }, { 1.95, 0x80, 76, 0 },
}

function dsp_run (_, _, n_samples)
	local cnt = 1
	if Session:transport_rolling () then
		local first = Session:transport_sample ()
		for _, e in ipairs (phrase) do
			local at = math.floor (e[1] * rate + 0.5)
			if at >= first and at < first + n_samples then
				midiout[cnt] = { time = at - first + 1, data = { e[2], e[3], e[4] } }
				cnt = cnt + 1
			end
		end
	end
end
