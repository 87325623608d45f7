-- Dusk in the square: the cast, markup, and the choice that picks the branch.

-- The music loops until the last scene; so do the crickets until they fall silent.
play_bgm("music/dusk")
play_sfx("sfx/crickets", true)
scene.bg("bg/dusk")
think("The evening settles over the old town.")

mira:show()
mira:move(0)
mira:look(2)
mira:expr("happy")
theo:show()
theo:move(2)
theo:look(0)
theo:forcetalk(false)
talkspeed(2)
mira("Theo! Look, the §cFF3030FFlanterns§r are lit.")

talkspeed(1)
theo:expr("surprised")
theo:jump(4)
play_sfx("sfx/chime", false)
stop_sfx("sfx/crickets")
scene.bg("bg/quadrants")
think("§wThe lanterns sway§w, §ssomething rustles§s...§p then all is still.")

theo:expr("neutral")
theo("Four colours on the stones. Where now?")

local answer = choice("Where do we go?", {"To the library", "To the garden"})
if answer == 2 then
  flags.set("garden")
else
  flags.unset("garden")
end
_STORE.visits = _STORE.visits + 1
scene.change("crossroads")
