// The game: its state and routines under their own names, held in one object, and the outer
// loop that carries a run from the title screen to the farewell screen.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dos/console.h"
#include "game/hiscore.h"
#include "game/store.h"
#include "kit/kit.h"

namespace game {

// Where the game is played, for the texts that tell the player so: the title's credit line and
// the farewell's lines on where the game runs and where its table is kept.
enum class FrontEnd : std::uint8_t {
    Terminal, // a terminal; the table in mudlex.dat in the current directory
    Window,   // a window of its own; the same file
    Page,     // a web page; the table in the browser's storage
};

// How a run is set up besides the console and the store.
struct Config {
    // When set, every start-up seeds the random generator with this instead of the clock, so
    // a run's starfield and hearts are known in advance.
    std::optional<unsigned> seed;
    // Called once the options are answered, with whether sound is on, so that a front end can
    // get its audio ready before the first tone (and need not load any when sound is off).
    std::function<void(bool sound_on)> on_options;
    // Called as the congratulations begin, before their panel opens (1.6 s of wipe before the
    // first tone). Their tones sound even with sound off, as short chirps, so a front end that
    // left its audio unloaded can get it ready now.
    std::function<void()> on_congratulations;
    // Where the run is played: the texts above tell the player; nothing else depends on it.
    FrontEnd front_end = FrontEnd::Terminal;
};

class Mudlex {
  public:
    // `store` keeps the high-score table's bytes between runs.
    Mudlex(dos::Console& con, Store& store, Config config = {});

    // The whole program; returns its exit status (1 after Esc on the high-score screen,
    // 0 after Esc during play).
    int main();

    // What could not be done with the high-score table during the run, or what the player
    // should know of a store that went through, for a line on stderr once the screen is given
    // back; empty when all went well.
    const std::string& file_error() const { return file_error_; }

    // ---- the game's state, open to tests -------------------------------------------------
    std::int16_t x = 20, y = 12; // the creature's column and row
    std::int16_t rx = 1, ry = 1; // the heart's column and row
    std::int16_t score = 0;      // points of the current game
    std::int16_t scount = 0;     // hearts placed in the current game
    std::int16_t n = 0;          // passes through the title and options screens
    std::int16_t snd = 0;        // 1: sound on
    std::int16_t syst = 0;       // speed class 1 to 4
    std::array<char, 15> namt{}; // the player's name with its newline
    const char* name = nullptr;  // points to namt once a name is entered
    std::array<std::array<std::int16_t, 30>, 40> array{}; // trail grid [column][row]

  private:
    enum class Flow { Play, Ended, Exit }; // how a stage hands over to the outer loop
    enum class After { NewGame, Quit };

    // The stages after the title stay functions of their own (each is called once, so a
    // compiler would fold them into main()): a front end that compiles each function at its
    // first call, as a browser does, then compiles only the stages it has reached.
    void startup();
    [[gnu::noinline]] Flow setup_and_play();
    Flow play();
    Flow move(int dx, int dy);
    bool HEARTS(); // false: the game ended on the creature's cell
    [[gnu::noinline]] After ENDGAME();
    bool FUN(); // false: input ended before a name was entered
    void WELCOME();
    void TWINKLE();
    [[gnu::noinline]] void OPTIONS();
    void SCREEN();
    [[gnu::noinline]] void EXITS();
    void bump();
    void put(int col, int row, std::string_view text);
    void load_scores(Table& table, bool& writable);

    dos::Console& con_;
    kit::Kit kit_;
    Store& store_;
    Config config_;
    std::string file_error_;
    // Tone lengths of play, worked out at each start-up.
    int delaybn = 0, delayeat1 = 0, delayeat2 = 0, delayeat3 = 0;
    std::int8_t ch = 2; // the last key read in play
};

} // namespace game
