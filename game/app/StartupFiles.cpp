/*
 * Keeps one table of start-up files and checks it against the game's file system before play. The
 * check walks the table in order, reports each absent file and lets only the required ones decide
 * the result. Both functions share the table, so a new entry is checked without further code.
 */
#include "game/app/StartupFiles.h"

#include "engine/io/IFileSystem.h"
#include "game/base/StringManager.h"
#include "game/career/CareerManager.h"
#include "game/career/EventManager.h"

const std::vector<StartupFile>& StartupFiles()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The entries hold bare pointers, so the text behind each name must live as long.
    static const std::vector<StartupFile> files = {
        {"splash_screen.swf", true, "the splash screen, the way into the menus"},
        {"main_menu.swf", true, "the main menu's buttons"},
        {"main_menu_2d_hud.swf", true, "the menus' overlay: back, info, online and the car view's buttons"},
        {"Garage.bdae", true, "the garage scene the menus stand in"},
        {"flint_effects.bdae", true, "the effects the menu movies are drawn with"},
        {"Vera.ttf", true, "the menus' font"},
        {StringManager::files[0], true, "the names of the menus' texts"},
        {StringManager::files[1], true, "the English texts"},
        {StringManager::files[3], true, "the German texts"},
        {EventManager::FILE_NAME, true, "the career's events"},
        {CareerManager::FILE_NAME, true, "the career's cups"},
        {"loading.swf", false, "the loading screen's movie: loading shows a still screen"},
        {"file00a.bin", false, "the sound archive: the game is silent"},
        {"EngineSoundSets.bin", false, "the engine sounds: the cars run silent"},
        {"font_simple1.bmp", false, "the debug font: the development overlays show no text"},
        {"PostEffect.bdae", false, "the race's post effects: races are drawn without them"},
        {"LensAnimation.bdae", false, "the lens effect's animation: races are drawn without it"},
        {"oconf.bar", false, "the online service's settings: online sign-in cannot reach a service"},
    };
    return files;
}

// The lookup uses the bare name; dataFolder only goes into the messages and is joined without a
// separator, so it must end in one: "data/" and "Vera.ttf" print as "data/Vera.ttf".
bool CheckStartupFiles(travik::io::IFileSystem& files, const std::string& dataFolder, std::FILE* out)
{
    bool complete = true;
    for (const StartupFile& file : StartupFiles())
    {
        if (files.existFile(file.name))
            continue;
        if (file.required)
        {
            std::fprintf(out, "nitrolane: cannot start: %s%s is missing (%s)\n", dataFolder.c_str(), file.name,
                         file.what);
            // The loop goes on after a required file is missing, so one run reports them all. With
            // Vera.ttf and loading.swf absent it prints two lines, then the closing hint, and
            // returns false; with loading.swf alone, one line and true.
            complete = false;
        }
        else
            std::fprintf(out, "nitrolane: %s%s is missing (%s)\n", dataFolder.c_str(), file.name, file.what);
    }
    if (!complete)
        std::fprintf(out, "nitrolane: the game cannot start without the files above: tools/play.sh copies the "
                          "sample data set (build/<preset>/sample_data/) into the data folder\n");
    return complete;
}
