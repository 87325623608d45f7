-- The branch the choice picked, a CG, and the last scene started from here.

if flags.hasflag("garden") then
  scene.bg("bg/garden")
  mira:expr("smug")
  mira("The garden it is. The roses are still awake.")
else
  scene.bg("bg/library")
  theo:expr("uninterested")
  theo("The library, then. Mind the dust.")
end

-- The night passes with the crickets.
play_sfx("sfx/crickets", true)
scene.cg("cg/sunrise")
think("Hours pass. The sun comes up over the rooftops.")

scene.popcg()
set_title("Ombrel Example Game: Morning")
mira:move(1)
mira:look(1)
mira:expr("sad")
mira("Morning already. We should go home.")

theo:hide()
_STORE.start_scene("ending")
