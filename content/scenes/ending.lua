-- The end: the stage empties, one last wait, and the game closes.

mira:expr("angry")
mira:destroy()
scene.bg("bg/dusk")
-- Silence for the end: no music, and the effects are let go.
play_bgm("")
unload_sfx("sfx/crickets")
unload_sfx("sfx/chime")
think("The lanterns go out one by one. The end.")
yield()
exit()
