// The screen-reader plugin's bytes inside the program (loader.cpp writes them to a memory file
// and opens it). SV_A11Y_PLUGIN_PATH names the built plugin.
__asm__(
    ".section .rodata\n"
    ".balign 64\n"
    ".global sv_a11y_plugin_start\n"
    "sv_a11y_plugin_start:\n"
    ".incbin \"" SV_A11Y_PLUGIN_PATH "\"\n"
    ".global sv_a11y_plugin_end\n"
    "sv_a11y_plugin_end:\n"
    ".previous\n");
