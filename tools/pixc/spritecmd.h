// spritecmd.h: the verb `pixc sprite`.
#pragma once

// Runs `pixc sprite` with argv[0] "sprite": its exit status.
int sprite_main(int argc, char **argv);
