#!/usr/bin/env python3
"""scripts/check-layering on small trees made for each case: what it lets through and what it refuses."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layering")

# A tree that keeps its layers: the shell above the framework, levels above the shell, the root on top.
CLEAN = {
    "framework/CMakeLists.txt": "cs_library(framework DEPS engine_core)\n",
    "framework/log.h": "#pragma once\n",
    "shell/CMakeLists.txt": "cs_library(game_shell DEPS framework)\n",
    "shell/game_root.h": '#pragma once\n#include "framework/log.h"\n',
    "shell/internal/detail.h": "#pragma once\n",
    "shell/menu.cpp": '#include "shell/internal/detail.h"\n#include "shell/game_root.h"\n',
    "levels/CMakeLists.txt": "# the levels\ncs_library(game_levels DEPS game_shell framework Threads::Threads)\n",
    "levels/cover.cpp": '#include "shell/game_root.h"\n#include <vector>\n',
    "game/CMakeLists.txt": "cs_library(game_root\n  DEPS game_levels game_shell)\n",
    "game/game.cpp": '#include "levels/cover.h"\n#include "shell/game_root.h"\n',
    "bench/peek.cpp": '#include "shell/internal/detail.h"\n',
    "crafting/panels.h": "#pragma once\n",
    "crafting/panels.cpp": '#include "crafting/panels.h"\n',
    "crafting/input.cpp": '#include "crafting/panels.h"\n#include "crafting/input.h"\n',
    "crafting/input.h": '#include "crafting/panels.h"\n',
}


def run(tree):
    with tempfile.TemporaryDirectory() as root:
        for path, text in tree.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckLayering(unittest.TestCase):
    def test_a_tree_that_keeps_its_layers_passes(self):
        status, out = run(CLEAN)
        self.assertEqual((status, out), (0, "layering ok\n"))

    def test_what_breaks_the_layers_fails_with_the_file_and_the_include(self):
        cases = [
            ("a lower folder includes the root",
             {"levels/cover.cpp": '#include "game/game.h"\n'},
             ["levels/cover.cpp includes game/game.h, which is above its layer (levels may not use game)",
              "the folders include each other in a circle: game -> levels -> game (game/game.cpp includes "
              "levels/cover.h; levels/cover.cpp includes game/game.h)"]),
            ("a library depends on one above it",
             {"shell/CMakeLists.txt": "cs_library(game_shell DEPS framework game_levels)\n"},
             ["shell/CMakeLists.txt: game_shell depends on game_levels (levels/), which is not below shell/",
              "the libraries depend on each other in a circle: game_levels -> game_shell -> game_levels"]),
            ("a library depends on its own layer's",
             {"levels/CMakeLists.txt": "cs_library(game_levels DEPS game_shell)\ncs_library(game_more DEPS game_levels)\n"},
             ["levels/CMakeLists.txt: game_more depends on game_levels (levels/), which is not below levels/"]),
            ("an internal header from outside its folder",
             {"levels/cover.cpp": '#include "shell/internal/detail.h"\n'},
             ["levels/cover.cpp includes shell/internal/detail.h, which is internal to shell/"]),
            ("two files of the station include each other",
             {"crafting/merge.h": "#pragma once\n", "crafting/merge.cpp": '#include "crafting/views.h"\n',
              "crafting/views.h": "#pragma once\n", "crafting/views.cpp": '#include "crafting/merge.h"\n'},
             ["the files include each other in a circle: crafting/merge.cpp includes crafting/views.h; "
              "crafting/views.cpp includes crafting/merge.h"]),
            ("the root's prefix is not the gameplay folder's",
             {"gameplay/a.cpp": '#include "game/game.h"\n'},
             ["gameplay/a.cpp includes game/game.h, which is above its layer (gameplay may not use game)"]),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                status, out = run({**CLEAN, **change})
                self.assertEqual(status, 1, out)
                for line in expected:
                    self.assertIn(line + "\n", out)
                self.assertNotIn("layering ok", out)


if __name__ == "__main__":
    unittest.main()
