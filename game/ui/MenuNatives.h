// The functions the menu movies call by name: 85 natives, registered once
// when the main-menu state is made. Most forward to the menu state, the
// career, the profile, the sponsors and tuning, the multiplayer manager and
// the music library; the sponsor and tuning-kit pages, the leaderboard
// lists, the credits text and the profile reset are worked out here.
#pragma once

#include "game/net/OnlineSession.h"

#include <string>
#include <vector>

namespace flint
{
struct fn_call;
}

namespace MenuNatives
{

// Enters the 85 natives in the script registry (again: one entry each).
// Also makes the profile reset recolour the menu's preview car. The main
// menu's constructor calls it.
void RegisterAll();
// The script names, in registration order.
const std::vector<const char*>& Names();

// The two steps of a profile reset that belong to the main menu: the
// preview car back to colour 0 without a decal (before the reset profile
// is saved), and the garage's last valid car back to 0 (after it is read
// again). The native "resetProfile" runs the reset with both.
void ResetProfileMenuCar();
void ResetProfileLastValidCar();

// Sponsors: the unlocked-sponsor list rebuilt, its count.
int RebuildSponsorList();
// Tuning kits of a car: 0 locked, 1 for sale, 5 owned; the price of
// reaching a level from the installed one.
int GetTuningKitState(int car, int kind, int level);
int GetTuningKitPrice(int car, int kind, int level);

// The whole credits text: every string of the "Credits" table followed by
// three line feeds, the first "%v" after the second string replaced by the
// application's version.
std::string CreditsText();

// One entry of an online leaderboard answer (a kind-3 board's score data is
// (a, b); none counts as (0, 0)).
using LeaderboardEntry = OnlineSession::BoardEntry;
// The answer that arrived last and the signed-in player's name (what the
// online leaderboard component and the login hold).
struct Leaderboard
{
    static std::vector<LeaderboardEntry> s_answer;
    static std::string s_signedInName;
    // Raised when an answer has arrived; lowered once it is shown.
    static bool s_ready;
};
// Hands every entry of the answer to the multiplayer movie
// ("addLeaderboardEntry" on file 4) and lowers the ready flag; kinds other than 1, 2 and 3 show nothing and keep the flag.
// GS_MenuMain::FillLeaderboard forwards here.
void FillLeaderboard();

// The online session's news for the menus, once a frame: the sign-in's
// outcome ("set_lvl_after_login" and "gotoMultiMenu", or "showErrorMessage"
// with the service's code), a leaderboard page (shown by FillLeaderboard),
// the weekly challenge's summary ("updateAcademyChallenge" and the preview
// car) and its board page (RefreshAcademyLeaderboard).
void UpdateOnline();
// The challenge board's page: "setAcademyWeek" (the week's dates, whether a
// previous and a next week exist) and ten rows "addAcademyEntry" (index,
// place, name, time, own), "-" past the entries.
void RefreshAcademyLeaderboard();

// The application's status-bar-hidden setting as the movies set it.
extern bool s_statusBarHidden;

} // namespace MenuNatives
