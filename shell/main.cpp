/*
 * Hands the entry point's arguments to RunApplication and returns its result.
 */
#include "shell/startup.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int showCommand)
{
    return RunApplication(instance, commandLine, showCommand);
}
