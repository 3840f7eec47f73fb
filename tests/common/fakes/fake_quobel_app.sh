#!/bin/sh
# Stands in for the desktop program `quobel` beside the service: what the real one does first,
# bringing up the service of the configured vault from the executable next to it, and nothing
# else. It becomes that service, so the test that started it can end it by its process id.
exec "$(dirname "$0")/quobeld" daemon --port 0
