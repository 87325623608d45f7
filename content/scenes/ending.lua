-- The end: the stage empties, one last wait, and the game closes.

mira:expr("angry")
mira:destroy()
scene.bg("bg/dusk")
-- Audio: play_bgm("") and unload_sfx("sfx/chime") go here once the audio
-- engine lands.
think("The lanterns go out one by one. The end.")
yield()
exit()
