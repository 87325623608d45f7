-- The example game's start: the cast and the first scene.
-- Scripts see only the game's functions: there is no Lua standard library.

function bootstrap()
  -- start_scene can be called once: it removes itself after the first call.
  -- Kept here, it can start a scene from inside another scene later.
  _STORE.start_scene = start_scene
  _STORE.visits = 0

  -- Their puppet files are not part of the game yet, so they have no puppet
  -- and are never drawn; their lines and records work all the same.
  mira = define("Mira", "models/mira")
  theo = define("Theo", "models/theo")

  -- Sound effects stay loaded until unload_sfx.
  load_sfx("sfx/chime")
  load_sfx("sfx/crickets")

  start_scene("intro")
end
