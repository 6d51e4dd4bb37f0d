// The game's routines: start-up, play loop, hearts and score, the screens, the end of a game
// and the congratulations, with the outer loop that replaces the original's jumps.
#include "game/game.h"

#include <algorithm>
#include <cstring>

#include "dos/keys.h"

namespace game {

namespace {

constexpr int kShade = 177;
constexpr int kSmiley = 2;
constexpr int kHeart = 3;
constexpr int kDot = 250;

constexpr int kCyan = 3;
constexpr int kLightBlue = 9;
constexpr int kLightCyan = 11;
constexpr int kWhite = 15;

constexpr std::int16_t kScoreMax = 32767;

constexpr const char* kVersionLine = "[Version 1.03.....Released on 1997 October 1]";

// What the title and the farewell say of the front end. The credit line stands under the
// version line from column 22: with 37 characters it is centred there. The farewell's right
// fields run from column 38 to at most column 80.
struct Words {
    const char* credit;      // the title's credit line
    const char* project;     // the farewell's "Project:"
    const char* plays_in;    // "Plays in:"
    const char* high_scores; // "High scores:"
};

Words words(FrontEnd front_end) {
    switch (front_end) {
    case FrontEnd::Window:
        return {"[mudlex: played in a desktop window]", "mudlex, MUDLEX re-created for the desktop",
                "a window of its own; Alt+Enter: full screen",
                "mudlex.dat, in the current directory"};
    case FrontEnd::Page:
        return {"[mudlex: played on today's web pages]", "mudlex, MUDLEX re-created for the web",
                "this page, in any browser of today", "this browser's storage, for this page"};
    case FrontEnd::Terminal:
        break;
    }
    return {"[mudlex: played in today's terminals]", "mudlex, MUDLEX re-created for terminals",
            "any Linux terminal of 80x24 or more", "mudlex.dat, in the current directory"};
}

} // namespace

Mudlex::Mudlex(dos::Console& con, Store& store, Config config)
    : con_(con), kit_(con), store_(store), config_(std::move(config)) {}

// ---- the outer loop -------------------------------------------------------------------------

// Each stage returns what comes next instead of jumping, so a finished game never resumes the
// move or heart placement that ended it, and every game runs at the same stack depth.
int Mudlex::main() {
    for (;;) {
        startup();
        if (setup_and_play() == Flow::Exit) {
            kit_.cursoron();
            con_.clrscr();
            con_.system("mode co80");
            EXITS();
            return 0;
        }
        if (ENDGAME() == After::Quit) return 1;
    }
}

void Mudlex::startup() {
    delaybn = delayeat1 = delayeat2 = delayeat3 = 0;
    ch = 2;
    x = 20;
    y = 12;
    con_.srand(config_.seed ? *config_.seed : static_cast<unsigned>(con_.time() & 0xFFFF));
    kit_.cursoroff();
    WELCOME();
    OPTIONS();
    if (snd == 1) {
        if (syst == 1) delaybn = 50, delayeat1 = 20, delayeat2 = 50, delayeat3 = 10;
        if (syst == 2) delaybn = 100, delayeat1 = 55, delayeat2 = 100, delayeat3 = 25;
        if (syst == 3) delaybn = 200, delayeat1 = 100, delayeat2 = 200, delayeat3 = 50;
        if (syst == 4) delaybn = 400, delayeat1 = 200, delayeat2 = 400, delayeat3 = 100;
    }
}

Mudlex::Flow Mudlex::setup_and_play() {
    for (;;) {
        con_.clrscr();
        SCREEN();
        con_.textcolor(kCyan);
        kit_.fill(kShade, 2, 2, 39, 23, 0, 50);
        con_.gotoxy(x, y);
        con_.printf("%c", kSmiley);
        for (auto& column : array) column.fill(0);
        if (!HEARTS()) return Flow::Ended;
        Flow f = play();
        if (f != Flow::Play) return f; // Play means Space: a new field
    }
}

// ---- play -----------------------------------------------------------------------------------

void Mudlex::bump() {
    con_.sound(1000);
    con_.delay(delaybn);
    con_.nosound();
}

Mudlex::Flow Mudlex::play() {
    while (ch != dos::key::kEsc) {
        ch = static_cast<std::int8_t>(con_.getch() & 0xFF);
        Flow f = Flow::Play;
        switch (ch) {
        case dos::key::kExtended:
            break; // the next read gives the extended key's second code
        case dos::key::kSpace:
            score = 0;
            scount = 0;
            return Flow::Play;
        case dos::scan::kUp:
            f = y <= 2 ? (bump(), Flow::Play) : move(0, -1);
            break;
        case dos::scan::kLeft:
            f = x <= 2 ? (bump(), Flow::Play) : move(-1, 0);
            break;
        case dos::scan::kRight:
            f = x >= 39 ? (bump(), Flow::Play) : move(1, 0);
            break;
        case dos::scan::kDown:
            f = y >= 23 ? (bump(), Flow::Play) : move(0, 1);
            break;
        default:
            bump();
            break;
        }
        if (f == Flow::Ended) return f;
    }
    return Flow::Exit;
}

Mudlex::Flow Mudlex::move(int dx, int dy) {
    con_.gotoxy(x, y);
    con_.printf("%c", ' ');
    array[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = 1;
    x = static_cast<std::int16_t>(x + dx);
    y = static_cast<std::int16_t>(y + dy);
    con_.gotoxy(x, y);
    con_.printf("%c", kSmiley);
    if (x == rx && y == ry) {
        if (!HEARTS()) return Flow::Ended;
        con_.sound(1000);
        con_.delay(delayeat1);
        con_.sound(500);
        con_.delay(delayeat2);
        con_.sound(2000);
        con_.delay(delayeat3);
        con_.nosound();
    }
    if (array[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] == 1) return Flow::Ended;
    return Flow::Play;
}

bool Mudlex::HEARTS() {
    do {
        rx = 0;
        ry = 0;
        while (rx <= 1) rx = static_cast<std::int16_t>(con_.rand() % 40);
        while (ry <= 1) ry = static_cast<std::int16_t>(con_.rand() % 24);
    } while (array[static_cast<std::size_t>(rx)][static_cast<std::size_t>(ry)] == 1);
    if (rx == x && ry == y) return false;
    // Past the largest 16-bit score the score stays at it rather than turning negative.
    score = static_cast<std::int16_t>(std::min<int>(score + 10 * scount, kScoreMax));
    con_.gotoxy(27, 25);
    con_.printf("%3d", score);
    ++scount;
    con_.textcolor(kWhite);
    con_.gotoxy(rx, ry);
    con_.cprintf("%c", kHeart);
    con_.textcolor(kLightCyan);
    return true;
}

// ---- screens --------------------------------------------------------------------------------

// Plain output of a text at a place, as every text of the game's screens is written. The text
// goes out as data, so a % sign in a name shows as it is.
void Mudlex::put(int col, int row, std::string_view text) {
    con_.gotoxy(col, row);
    con_.printf("%s", text);
}

void Mudlex::SCREEN() {
    con_.clrscr();
    con_.textmode(1);
    kit_.cursoroff();
    kit_.box1(2, 2, 39, 23);
    con_.textcolor(kLightBlue);
    con_.gotoxy(2, 25);
    con_.cprintf("Space bar:         SCORE:     Esc:    ");
    con_.textcolor(kLightCyan);
    con_.gotoxy(12, 25);
    con_.cprintf("New game");
    con_.gotoxy(36, 25);
    con_.cprintf("Quit");
}

void Mudlex::TWINKLE() {
    for (int j = 0; j < 300; ++j) {
        int sx = con_.rand() % 80;
        int sy = con_.rand() % 26;
        con_.gotoxy(sx, sy);
        con_.printf("%c", kDot);
        con_.gotoxy(sx + 3, sy);
        con_.cprintf("%c", kDot);
    }
}

void Mudlex::WELCOME() {
    if (++n >= 2) {
        con_.clrscr();
        return;
    }
    con_.system("mode co80");
    con_.clrscr();
    TWINKLE();
    kit_.cursoroff();
    kit_.bigword(15, 5, "MUDLEX", kShade, 1);
    put(18, 13, kVersionLine);
    put(22, 14, words(config_.front_end).credit);
    put(10, 20, "This is a game with simple logic.  Control the MUDLEX with arrow");
    put(11, 21, "keys and eat up as much LITTLE HEARTS as you can without using");
    put(27, 22, "or crossing the previous path");
    con_.highvideo();
    con_.gotoxy(29, 24);
    con_.cprintf("Press any key to continue");
    con_.normvideo();
    con_.getch();
    con_.clrscr();
}

void Mudlex::OPTIONS() {
    if (++n >= 3) {
        con_.clrscr();
        return;
    }
    con_.clrscr();
    con_.textmode(1);
    kit_.cursoron();
    put(17, 2, "OPTIONS");
    put(5, 6, "Sound On or Off..?(1/0)=> ");
    con_.scanf_d(snd);
    put(5, 8, "Specify your system speed(max)...");
    put(8, 9, "1. Below 66 Mhz");
    put(8, 10, "2. 66 Mhz");
    put(8, 11, "3. 100 Mhz");
    put(8, 12, "4. Above 100 Mhz    => ");
    con_.scanf_d(syst);
    if (config_.on_options) config_.on_options(snd == 1);
    con_.clrscr();
}

void Mudlex::EXITS() {
    put(5, 15, "Expect an higher version of MUDLEX !. Send your comments to:");
    put(29, 17, "The mudlex project");
    // Five lines of two fields, the right one from column 38.
    const Words w = words(config_.front_end);
    const char* contacts[5][2] = {
        {"Project:", w.project},
        {"Plays in:", w.plays_in},
        {"Comments:", "the issue tracker of the mudlex project"},
        {"High scores:", w.high_scores},
        {"Thank you for:", "playing MUDLEX !"},
    };
    for (int row = 18; row <= 22; ++row) {
        const auto& c = contacts[row - 18];
        con_.gotoxy(15, row);
        con_.printf("%s", c[0]);
        for (int col = 15 + static_cast<int>(std::strlen(c[0])); col < 38; ++col) con_.printf(" ");
        con_.printf("%s", c[1]);
    }
    con_.printf("\n");
}

// ---- end of a game --------------------------------------------------------------------------

void Mudlex::load_scores(Table& table, bool& writable) {
    LoadResult loaded = load_table(store_);
    table = std::move(loaded.table);
    writable = loaded.writable;
    if (!loaded.error.empty()) file_error_ = loaded.error;
}

Mudlex::After Mudlex::ENDGAME() {
    int lose1 = 0, lose2 = 0; // the losing tune's two notes
    if (snd == 1) {
        lose1 = 100, lose2 = 200;
        if (syst == 1) lose1 = 50, lose2 = 100;
        if (syst == 2) lose1 = 100, lose2 = 200;
        if (syst == 3) lose1 = 200, lose2 = 400;
        if (syst == 4) lose1 = 400, lose2 = 800;
    }

    Table table;
    bool writable = false;
    load_scores(table, writable);

    if (score <= table.hiscore[3]) {
        kit_.fill(kShade, 2, 2, 39, 23, 0, 0);
        kit_.clear(10, 11, 31, 13, 0, 0);
        con_.sound(700);
        con_.delay(lose1);
        con_.sound(1200);
        con_.delay(lose2);
        con_.nosound();
        put(13, 12, "You lost the game");
        con_.getch();
    } else if (FUN()) {
        if (writable) {
            // Another game may have stored since this one read the table: the score goes
            // into the table as it stands now, and the screen shows what was stored.
            StoreResult stored = store_score(store_, table, score, name);
            table = std::move(stored.table);
            if (!stored.error.empty())
                file_error_ = stored.error;
            else if (!stored.note.empty())
                file_error_ = stored.note;
        } else {
            insert_score(table, score, name);
            store_bytes(table);
            file_error_ =
                "could not save the high scores to " + store_.name() + " (" + file_error_ + ")";
        }
    }

    kit_.cursoroff();
    kit_.fill(kShade, 2, 2, 39, 23, 0, 0);
    kit_.clear(10, 4, 31, 11, 0, 100);
    put(16, 5, "HIGH SCORES");
    for (int place = 1; place <= 3; ++place) {
        con_.gotoxy(11, 7 + place);
        con_.printf("%c.", '0' + place);
        con_.printf("%s", table.field[static_cast<std::size_t>(place)].hiname);
        con_.gotoxy(26, 7 + place);
        con_.printf("%s", table.field[static_cast<std::size_t>(place)].hiscore);
    }
    kit_.clear(9, 18, 32, 22, 0, 0);
    put(10, 19, "Hit Space for New game");
    put(14, 21, "or Esc to exit");

    std::int8_t key = 0;
    do {
        key = static_cast<std::int8_t>(con_.getch() & 0xFF);
    } while (key != dos::key::kSpace && key != dos::key::kEsc);
    if (key == dos::key::kSpace) {
        score = 0;
        scount = 0;
        return After::NewGame;
    }
    con_.clrscr();
    con_.system("mode co80");
    EXITS();
    return After::Quit;
}

bool Mudlex::FUN() {
    int dbn = 1, cng1 = 0, cng2 = 0, cng3 = 0;
    if (snd == 1) {
        if (syst == 1) dbn = 50, cng1 = 350, cng2 = 400, cng3 = 150;
        if (syst == 2) dbn = 100, cng1 = 700, cng2 = 800, cng3 = 300;
        if (syst == 3) dbn = 200, cng1 = 1300, cng2 = 1500, cng3 = 600;
        if (syst == 4) dbn = 400, cng1 = 2000, cng2 = 3000, cng3 = 1200;
    }
    if (config_.on_congratulations) config_.on_congratulations();

    kit_.fill(kShade, 2, 2, 39, 23, 0, 0);
    kit_.clear(10, 5, 31, 20, 0, 100);

    // The U falls into its gap.
    put(13, 15, "CONGRAT LATIONS !");
    for (int i = 5; i <= 15; ++i) {
        put(20, i, "U");
        con_.sound(100 * i - 4);
        con_.sound(100 * i);
        con_.delay(cng1);
        put(20, i, " ");
    }
    put(13, 15, "CONGRATULATIONS !");
    // It bounces up ...
    for (int i = 15; i >= 12; --i) {
        put(20, i, "U");
        con_.sound(10 * i);
        con_.delay(cng2);
        put(20, i, " ");
    }
    // ... and drops back.
    for (int i = 12; i <= 15; ++i) {
        put(20, i, "U");
        con_.sound(10 * i);
        con_.delay(cng1);
        put(20, i, " ");
    }
    put(13, 15, "CONGRATULATIONS !");
    // C, A and T fall.
    for (int i = 15; i <= 20; ++i) {
        put(13, i, "C");
        put(18, i, "A");
        put(23, i, "T");
        con_.sound(i * i + 300);
        con_.sound(10 * i * i);
        con_.delay(cng3);
        put(13, i, " ");
        put(18, i, " ");
        put(23, i, " ");
    }
    // O and ! slide out; the last note goes on sounding.
    for (int i = 14; i >= 10; --i) {
        for (int j = 29; j <= 31; ++j) {
            put(i, 15, "O");
            put(j, 15, "!");
            con_.delay(dbn);
            put(i, 15, " ");
            put(j, 15, " ");
        }
    }
    // The rest of the word falls.
    for (int i = 15; i <= 20; ++i) {
        put(16, i, "G");
        put(20, i, "U");
        put(25, i, "O");
        put(15, i, "N");
        put(17, i, "R");
        put(19, i, "T");
        put(21, i, "L");
        put(22, i, "A");
        put(24, i, "I");
        put(26, i, "N");
        put(27, i, "S");
        con_.delay(dbn);
        put(15, i, "             ");
    }
    con_.nosound();

    put(12, 7, "You have built up a");
    put(13, 8, "Good Mudlex Score");
    put(10, 10, "Enter your cool name:-");
    kit_.cursoron();
    con_.gotoxy(15, 11);
    con_.drop_pending_line(); // the line end the options screen's answer left behind
    std::string line;
    // A quit (Ctrl-C, SIGTERM, the terminal closed) ends input: that is no name, and the table
    // stays as it was rather than take an empty or half-typed one.
    if (!con_.gets(line) || con_.input_ended()) return false;
    if (line.size() > 12) line.resize(12);
    line.push_back('\n');
    namt.fill('\0');
    std::memcpy(namt.data(), line.data(), line.size());
    name = namt.data();
    return true;
}

} // namespace game
