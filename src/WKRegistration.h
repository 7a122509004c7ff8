#pragma once

// Hands every subsystem above the daemon frame to the daemon: fills the start-up
// slots and registers what the subsystems register. Called once by main before
// the daemon reads its command line; nothing registers itself from a static
// initialiser.
void registerComponents();
