// The page's side of the game (emcc --pre-js): the command line from the URL, the save folder in
// IndexedDB, the services settings, the loading bar, sound after the first tap, and a lost WebGL
// context. Runs in the page only; the game's worker threads load this file too and skip it.
if (typeof document !== 'undefined') (function () {
  'use strict';
  const page = document;
  const params = new URLSearchParams(location.search);
  // URL parameters that are flags of the game: ?bot=1&cycles=1&seed=7&level=3&weapon=ice-beam.
  const switches = new Set(['bot', 'skip-crafting', 'mute']);
  const valued = new Set(['cycles', 'seed', 'level', 'weapon', 'frame-time', 'frames', 'scene', 'bot-shots']);
  const args = ['--assets', '/assets', '--width', String(Math.max(1, innerWidth)),
    '--height', String(Math.max(1, innerHeight))];
  // forEach rather than a destructuring for-of: emcc's JavaScript optimizer (-O2 and up) drops the
  // loop's declaration from the latter.
  params.forEach((value, key) => {
    if (switches.has(key)) {
      if (value === '' || value === '1' || value === 'true') args.push('--' + key);
    } else if (valued.has(key) || key.startsWith('bot-')) {
      args.push('--' + key, value);
    } else if (key !== 'services') {
      console.warn('craftstrike: URL parameter "' + key + '" is not a flag of the game; ignored');
    }
  });
  // A chosen level or weapon plays in a scratch folder, as on the desktop: the save is untouched.
  if (!params.has('level') && !params.has('weapon')) args.push('--data-dir', '/data');

  const status = page.getElementById('status');
  const bar = page.getElementById('bar');
  const overlay = page.getElementById('overlay');
  const say = (text) => { if (status) status.textContent = text; if (overlay) overlay.hidden = false; };

  let syncing = false, again = false;
  Module.csSync = function () {
    if (syncing) { again = true; return; }
    syncing = true;
    FS.syncfs(false, (error) => {
      syncing = false;
      if (error) console.error('craftstrike: the save could not be written to IndexedDB: ' + error);
      if (again) { again = false; Module.csSync(); }
    });
  };

  Module.csSyncIdle = () => !syncing && !again;
  Module.arguments = args;
  Module.canvas = page.getElementById('canvas');
  Module.print = (text) => console.log(text);
  Module.printErr = (text) => {
    if (/start to first frame/.test(text)) {
      Module.csFirstFrameAt = performance.now();
      if (overlay) overlay.hidden = true;
    }
    (/error/i.test(text) ? console.error : console.log)(text);
  };
  Module.setStatus = (text) => {
    // "Downloading data... (loaded/total)" from the content package while it arrives.
    const m = /\((\d+(?:\.\d+)?)\/(\d+(?:\.\d+)?)\)/.exec(text);
    if (m && bar) bar.style.width = (100 * Number(m[1]) / Math.max(1, Number(m[2]))).toFixed(1) + '%';
    if (text && status && !m) status.textContent = text;
  };
  Module.csRunEnded = (code) => {
    Module.csExitStatus = code;
    console.log('craftstrike: the run ended with status ' + code);
  };
  Module.onAbort = (what) => say('The game stopped: ' + what + '. Reload the page to play again.');

  Module.preRun = Module.preRun || [];
  Module.preRun.push(() => {
    // The save folder: the page's IndexedDB, read in before the game starts.
    FS.mkdir('/data');
    FS.mount(IDBFS, {}, '/data');
    addRunDependency('craftstrike-save');
    FS.syncfs(true, (error) => {
      if (error) console.error('craftstrike: the save could not be read from IndexedDB: ' + error);
      removeRunDependency('craftstrike-save');
    });
    // Analytics settings: ?services=URL, else services.json beside the page when there is one.
    const where = params.get('services') || 'services.json';
    addRunDependency('craftstrike-services');
    fetch(where, { cache: 'no-store' }).then((r) => r.ok ? r.text() : null).catch(() => null).then((text) => {
      if (text !== null) {
        FS.writeFile('/services.json', text);
        Module.arguments.push('--services', '/services.json');
      } else if (params.has('services')) {
        console.error('craftstrike: the services settings ' + where + ' could not be fetched');
      }
      removeRunDependency('craftstrike-services');
    });
  });

  // Written back when the page goes away or to the background (a phone may never come back).
  addEventListener('pagehide', () => Module.csSync());
  page.addEventListener('visibilitychange', () => { if (page.visibilityState === 'hidden') Module.csSync(); });

  // Browsers start sound only after a gesture: the first tap resumes SDL's audio context.
  const startSound = () => {
    const sdl = Module.SDL2;
    if (sdl && sdl.audioContext && sdl.audioContext.state !== 'running') sdl.audioContext.resume();
  };
  for (const kind of ['pointerdown', 'touchend', 'keydown'])
    page.addEventListener(kind, startSound, { capture: true, passive: true });

  // A lost WebGL context (the phone reclaimed the GPU): the page says so and, once the browser
  // hands the context back, starts again from the save, which holds the level and the coins.
  Module.canvas.addEventListener('webglcontextlost', (e) => {
    e.preventDefault();
    Module.csSync();
    say('The graphics were lost; the game restarts when they come back.');
  }, false);
  Module.canvas.addEventListener('webglcontextrestored', () => {
    setTimeout(() => location.reload(), 300);  // after the save's write back
  }, false);
  // No scrolling, zooming or long-press menus over the game.
  for (const kind of ['touchmove', 'gesturestart', 'contextmenu'])
    page.addEventListener(kind, (e) => e.preventDefault(), { passive: false });
})();
