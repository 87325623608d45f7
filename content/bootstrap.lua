-- The example game's start: the cast and the first scene.
-- Scripts see only the game's functions: there is no Lua standard library.

function bootstrap()
  -- start_scene can be called once: it removes itself after the first call.
  -- Kept here, it can start a scene from inside another scene later.
  _STORE.start_scene = start_scene
  _STORE.visits = 0

  -- Both are the one figure of tools/puppets/figure.json in their own colours.
  mira = define("Mira", "chars/mira")
  theo = define("Theo", "chars/theo")

  -- Sound effects stay loaded until unload_sfx.
  load_sfx("sfx/chime")
  load_sfx("sfx/crickets")

  start_scene("intro")
end
