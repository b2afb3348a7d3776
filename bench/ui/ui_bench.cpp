// A CPU-only UI frame of the toolkit beside Dear ImGui building the same
// widgets, timed inside one process; bench/compare-imgui.sh runs it pinned to
// one core.
//
//   vh_ui_bench [ROUNDS]     (default 5)
//
// The mix, for 100, 1,000 and 10,000 widgets: buttons, sliders, check boxes
// and labels in turn, one per 24-pixel row, all on screen. Our side draws into
// a recording sink installed as the toolkit's platform table (no GPU); ImGui
// builds its draw lists (Render) without a renderer. Three figures per count,
// each the median over the rounds (each round the median of 15 frames):
//   build   ours: create the widgets, lay them out, update and draw once
//   steady  ours: update and draw a frame in which nothing changed
//   imgui   ImGui: one frame (NewFrame ... Render) once its state is warm
// Rounds alternate the sides. Both sides report the number of widgets they
// drew and the sum of their slider values and checked boxes; the run fails
// when these differ.
//
// Then 10,000 text rows in a view 612 pixels high: a list view holding every
// row as an item beside a table view whose data source fills reusable cells,
// each built and given one frame, beside ImGui's clipped list. The table and
// the clipper must agree on the row count, the rows on screen and the sum of
// their indices.

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ui/button.h"
#include "ui/check_box.h"
#include "ui/label.h"
#include "ui/list_view.h"
#include "ui/platform_calls.h"
#include "ui/slider.h"
#include "ui/table_view.h"
#include "ui/theme.h"

namespace {

// Row pitch on both sides of the comparison. A toolkit widget is kRow - 4 = 20 pixels high, which
// leaves a 4-pixel gap, and the long lists use the full 24 as their row height.
constexpr float kRow = 24;
constexpr float kWidth = 400;
// Sets the number of timed frames per round on either side, and also the number of steady frames
// drawn on the first tree or table of a round.
constexpr int kFramesPerRound = 15;

// ---------------------------------------------------------------- sink

struct Command {
    // 0 is a fill, 1 an outline, 2 a line and 3 a text; the sink functions write these numbers
    // directly.
    int kind;
    VYR_Rect rect;
    VYR_Color color;
    // The caller's pointer, not a copy. It can dangle once the widget that drew the text is gone,
    // so it must not be read after that; it is null for kinds without text.
    const char* text;
};
std::vector<Command> gCommands;
// Texts drawn since the last frame began; OurFrame and ViewFrame reset it together with gCommands.
int gTexts = 0;

void SinkFill(GraphicsDevice*, const VYR_Rect* r, const VYR_Color* c) { gCommands.push_back({0, *r, *c, nullptr}); }
void SinkOutline(GraphicsDevice*, const VYR_Rect* r, const VYR_Color* c) { gCommands.push_back({1, *r, *c, nullptr}); }
// A line has no size, so the rectangle's four fields hold its two end points, a and then b.
void SinkLine(GraphicsDevice*, VYR_Vec2 a, VYR_Vec2 b, float, const VYR_Color* c) {
    gCommands.push_back({2, {a.x, a.y, b.x, b.y}, *c, nullptr});
}
void SinkText(GraphicsDevice*, VYR_Font*, VYR_Vec2 p, const char* t, const VYR_Color* c) {
    gCommands.push_back({3, {p.x, p.y, 0, 0}, *c, t});
    ++gTexts;
}
// ImGui's default font is 13 pixels high with 7-pixel glyphs: the same here.
void SinkMeasure(GraphicsDevice*, VYR_Font* font, const char* text, float* w, float* h) {
    // Without a font the outputs stay unwritten, which is why main sets the theme's default font
    // before it builds a widget.
    if (!font) return;
    // Counts bytes, so the width is right for ASCII text: "Press" measures 5 x 7 = 35 by 13. Null
    // and empty text both measure 0 by 0.
    const size_t n = text ? std::strlen(text) : 0;
    if (w) *w = 7.0f * static_cast<float>(n);
    if (h) *h = n ? 13.0f : 0.0f;
}
void SinkClip(GraphicsDevice*, const VYR_IntRect*) {}
// Reports that no clip is set, and SinkClip drops what it is given, so the sink records each draw
// call it receives wherever it falls.
bool SinkGetClip(GraphicsDevice*, VYR_IntRect*) { return false; }

// ---------------------------------------------------------------- ours

struct OurResult {
    int widgets = 0;
    double sum = 0;
};

struct OurTree {
    // Holds the whole tree. The two vectors below borrow pointers to widgets placed under it, so
    // they must not be used after the root is gone.
    std::unique_ptr<VYR::UIView> root;
    std::vector<VYR::UISlider*> sliders;
    std::vector<VYR::UICheckBox*> boxes;
};

// Creates widget i as kind i % 4 and keeps the sliders and boxes aside for Check. The kinds, start
// values and checked pattern must match ImGuiFrame and the side set up in main, or the final
// comparison fails.
OurTree Build(int count) {
    OurTree t;
    t.root = std::make_unique<VYR::UIView>();
    // Tall enough for all rows: with 100 widgets the root is 2420 high and the last row ends at 10
    // + 24 x 99 + 20 = 2406.
    t.root->SetFrame({0, 0, kWidth + 20, kRow * static_cast<float>(count) + 20});
    t.root->SetBackgroundColor(VYR::UITheme::Current()->windowBackground);
    for (int i = 0; i < count; ++i) {
        const VYR_Rect frame{10, 10 + kRow * static_cast<float>(i), kWidth, kRow - 4};
        VYR::UIView* v = nullptr;
        switch (i % 4) {
            case 0: {
                auto* b = new VYR::UIButton();
                b->SetTitle("Press");
                v = b;
                break;
            }
            case 1: {
                auto* s = new VYR::UISlider();
                s->SetValue(0.25f);
                t.sliders.push_back(s);
                v = s;
                break;
            }
            case 2: {
                auto* c = new VYR::UICheckBox();
                c->GetLabel()->SetText("Enabled");
                // Boxes are widgets 2, 6, 10 and so on, so this checks every other one, beginning
                // with the first: 13 of the 25 boxes among 100 widgets.
                c->SetChecked(i % 8 == 2);
                t.boxes.push_back(c);
                v = c;
                break;
            }
            default: {
                auto* l = new VYR::UILabel();
                l->SetText("Some label text");
                v = l;
                break;
            }
        }
        t.root->AddSubview(v);
        v->SetFrame(frame);
    }
    return t;
}

void OurFrame(OurTree& t, GraphicsDevice* device) {
    // Clearing keeps the vector's capacity, so a later frame records into memory already reserved.
    gCommands.clear();
    gTexts = 0;
    t.root->Update(1.0f / 60.0f);
    t.root->Draw(device);
}

// Reads the state from the tree after the timed frames. Only the root's direct children count as
// widgets, so a check box and its label make one. For 100 widgets the sum is 25 x 0.25 + 13 =
// 19.25.
OurResult Check(const OurTree& t) {
    OurResult r;
    for (const VYR::UIView* v : t.root->GetSubviews())
        if (v->IsVisible()) ++r.widgets;
    for (const VYR::UISlider* s : t.sliders) r.sum += s->GetValue();
    for (const VYR::UICheckBox* c : t.boxes) r.sum += c->IsChecked() ? 1 : 0;
    return r;
}

// ---------------------------------------------------------------- ImGui

struct ImGuiSide {
    // ImGui keeps no widget values itself, so they live here from frame to frame, indexed by the
    // widget's place among its own kind.
    std::vector<float> sliders;
    std::vector<char> boxes;
    int visible = 0;
};

void ImGuiFrame(ImGuiSide& s, int count) {
    ImGuiIO& io = ImGui::GetIO();
    // The display and the window grow with the count so that no row is clipped; otherwise ImGui
    // would skip work that our side does.
    io.DisplaySize = ImVec2(kWidth + 40, kRow * static_cast<float>(count) + 60);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    s.visible = 0;
    size_t slider = 0, box = 0;
    for (int i = 0; i < count; ++i) {
        // Widgets of one kind share a label, and ImGui derives an id from the label. The pushed
        // index keeps the ids apart.
        ImGui::PushID(i);
        switch (i % 4) {
            case 0:
                ImGui::Button("Press", ImVec2(kWidth, kRow - 4));
                break;
            case 1:
                ImGui::SliderFloat("Amount", &s.sliders[slider++], 0.0f, 1.0f);
                break;
            case 2: {
                // Checkbox needs a bool to point at while the state is stored as char, so the
                // value goes through a local and is written back.
                bool v = s.boxes[box] != 0;
                ImGui::Checkbox("Enabled", &v);
                s.boxes[box++] = v;
                break;
            }
            default:
                ImGui::TextUnformatted("Some label text");
                break;
        }
        // Refers to the item submitted last, so each case above must submit exactly one for the
        // count to come out right.
        s.visible += ImGui::IsItemVisible() ? 1 : 0;
        ImGui::PopID();
    }
    ImGui::End();
    ImGui::Render();
}

// ---------------------------------------------------------------- long list

constexpr int kRows = 10000;
constexpr float kListHeight = 612;  // not a whole number of rows: one is cut

struct ListRows {
    int rows = 0;
    int shown = 0;
    long long indexSum = 0;
};

// Filled once in main before the list timings, so making the strings is not timed. It must hold
// kRows entries, since both the table and ImGui index it by row.
std::vector<std::string> gRowText;

std::unique_ptr<VYR::UIListView> BuildList() {
    auto list = std::make_unique<VYR::UIListView>();
    list->SetFrame({0, 0, kWidth, kListHeight});
    list->SetItemHeight(kRow);
    for (const std::string& text : gRowText) list->AddTextItem(text);
    return list;
}

// Serves as data source and delegate at once. Tables receive its address, so it has to outlive
// them; main declares it ahead of the loop that builds them.
struct RowSource final : VYR::UITableViewDataSource, VYR::UITableViewDelegate {
    int NumberOfRowsInSection(VYR::UITableView*, int) override { return kRows; }
    VYR::UITableViewCell* GetCell(VYR::UITableView* table, int, int row) override {
        // Takes a cell that has left the view if there is one and creates one otherwise. The text
        // is set in both cases, because a reused cell still carries its former row's text.
        VYR::UITableViewCell* cell = table->DequeueReusableCell("row");
        if (!cell) cell = new VYR::UITableViewCell("row");
        cell->GetTextLabel()->SetText(gRowText[static_cast<size_t>(row)]);
        return cell;
    }
    float HeightForRow(VYR::UITableView*, int, int) override { return kRow; }
};

std::unique_ptr<VYR::UITableView> BuildTable(RowSource& source) {
    auto table = std::make_unique<VYR::UITableView>();
    table->SetFrame({0, 0, kWidth, kListHeight});
    table->SetDataSource(&source);
    table->SetDelegate(&source);
    // Comes last, when the frame, the data source and the delegate are all in place.
    table->ReloadData();
    return table;
}

void ViewFrame(VYR::UIView& view, GraphicsDevice* device) {
    gCommands.clear();
    gTexts = 0;
    view.Update(1.0f / 60.0f);
    view.Draw(device);
}

// Counts the rows from the layout entries of kind 1, then asks for the cell of each entry; entries
// without a visible cell give null and are skipped. The sum uses the row the cell itself holds, so
// a cell reused under a wrong index shows up. In a view 25.5 rows high, rows 0 to 25 show: 26
// rows, sum 325.
ListRows CheckTable(const VYR::UITableView& table) {
    ListRows r;
    for (const VYR::UITableView::LayoutEntry& e : table.GetLayout()) r.rows += e.kind == 1 ? 1 : 0;
    for (const VYR::UITableView::LayoutEntry& e : table.GetLayout())
        if (const VYR::UITableViewCell* cell = table.GetVisibleCell(e.section, e.row)) {
            ++r.shown;
            r.indexSum += cell->GetRow();
        }
    return r;
}

ListRows ImGuiListFrame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(kWidth, kListHeight);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    // No padding or spacing, so a row is kRow high and the clip matches our view.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ListRows r;
    // ImGui holds no rows of its own, so the total is simply the number handed to the clipper.
    r.rows = kRows;
    ImGuiListClipper clipper;
    // Passing the row height spares the clipper from measuring a first row. Step then gives the
    // ranges to submit and must be called until it returns false.
    clipper.Begin(kRows, kRow);
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            // The row texts all differ, so they serve as ids without a PushID.
            ImGui::Selectable(gRowText[static_cast<size_t>(i)].c_str(), false, 0, ImVec2(0, kRow));
            ++r.shown;
            r.indexSum += i;
        }
    ImGui::End();
    // Must equal the number of PushStyleVar calls above.
    ImGui::PopStyleVar(3);
    ImGui::Render();
    return r;
}

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Takes a copy because it sorts. The input must not be empty; an even count averages the middle
// two, so 1, 2, 4, 9 gives 3.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and becomes 1 round, not the default 5.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Room for 1,048,576 commands up front, so that growing the vector does not fall inside a
    // timed frame.
    gCommands.reserve(1 << 20);
    const vh::ui::PlatformCalls sink{
        .fillRect = &SinkFill,
        .drawRect = &SinkOutline,
        .drawLine = &SinkLine,
        .drawText = &SinkText,
        .measureText = &SinkMeasure,
        .drawTexture = nullptr,
        .drawTextureRegion = nullptr,
        .getTextureSize = nullptr,
        .setClipRect = &SinkClip,
        .getClipRect = &SinkGetClip,
        .loadFont = nullptr,
        .unloadFont = nullptr,
        .loadTexture = nullptr,
        .destroyTexture = nullptr,
        .getTicks = nullptr,
        .getScreenMetric = nullptr,
        .setClipboardText = nullptr,
        .getClipboardText = nullptr,
    };
    // The table is a local of main, so it is withdrawn again before main returns.
    vh::ui::SetPlatformCalls(&sink);
    // A font handle the sink measures; never read.
    static char fontStandIn;
    VYR::UITheme::Current()->defaultFont = reinterpret_cast<VYR_Font*>(&fontStandIn);
    // The same dummy address serves as the device. The sink functions ignore that parameter, and
    // nothing may dereference it.
    auto* device = reinterpret_cast<GraphicsDevice*>(&fontStandIn);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    // Keeps ImGui from reading or writing its settings file, so one run cannot affect the next.
    ImGui::GetIO().IniFilename = nullptr;
    // Lets one window's draw list pass 65,536 vertices, as a real renderer would.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    unsigned char* pixels = nullptr;
    int tw = 0, th = 0;
    // Called for its side effect: it builds the font atlas, which a renderer backend would
    // otherwise do and which must exist before the first NewFrame.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);

    std::printf("%8s %12s %12s %12s %10s %10s\n", "widgets", "build(ms)", "steady(ms)", "imgui(ms)", "build/im",
                "steady/im");
    int status = 0;
    for (int count : {100, 1000, 10000}) {
        std::vector<double> build, steady, imgui;
        ImGuiSide side;
        side.sliders.assign(static_cast<size_t>(count / 4 + 1), 0.25f);
        side.boxes.resize(static_cast<size_t>(count / 4 + 1));
        // Box b stands for widget 4b + 2, so this is the same rule as i % 8 == 2 in Build.
        for (size_t b = 0; b < side.boxes.size(); ++b) side.boxes[b] = (b * 4 + 2) % 8 == 2;
        for (int w = 0; w < 3; ++w) ImGuiFrame(side, count);  // warm: windows and ids known

        OurResult ours;
        for (int r = 0; r < rounds; ++r) {
            // Alternate which side goes first.
            for (int half = 0; half < 2; ++half) {
                // Even rounds run ours first, odd rounds ImGui first. Both halves run in each
                // round, so each vector gains one median per round.
                if ((r + half) % 2 == 0) {
                    std::vector<double> b, s;
                    for (int f = 0; f < kFramesPerRound; ++f) {
                        const auto t0 = Clock::now();
                        // Each build sample starts from a new tree, which is destroyed at the end
                        // of the iteration, after t1, so teardown is not timed.
                        OurTree tree = Build(count);
                        OurFrame(tree, device);
                        const auto t1 = Clock::now();
                        b.push_back(Ms(t0, t1));
                        // The steady frames reuse the first tree, which has already been drawn
                        // once, so none of the building work falls into them.
                        if (f == 0) {
                            for (int g = 0; g < kFramesPerRound; ++g) {
                                const auto s0 = Clock::now();
                                OurFrame(tree, device);
                                s.push_back(Ms(s0, Clock::now()));
                            }
                            ours = Check(tree);
                        }
                    }
                    build.push_back(Median(b));
                    steady.push_back(Median(s));
                } else {
                    std::vector<double> m;
                    for (int f = 0; f < kFramesPerRound; ++f) {
                        const auto t0 = Clock::now();
                        ImGuiFrame(side, count);
                        m.push_back(Ms(t0, Clock::now()));
                    }
                    imgui.push_back(Median(m));
                }
            }
        }
        double imguiSum = 0;
        for (float v : side.sliders) imguiSum += v;
        // Takes out the spare slider entries that no widget used. For 100 widgets there are 26
        // entries summing to 6.5 and (100 + 2) / 4 = 25 sliders, so one 0.25 goes and 6.25
        // remains.
        imguiSum -= 0.25 * static_cast<double>(side.sliders.size() - static_cast<size_t>((count + 2) / 4));
        // Stops at the boxes in use, (100 + 1) / 4 = 25 of 26 entries, so the spare one is not
        // added.
        for (size_t b = 0; b < static_cast<size_t>((count + 1) / 4); ++b) imguiSum += side.boxes[b] ? 1 : 0;
        if (ours.widgets != side.visible || std::abs(ours.sum - imguiSum) > 1e-3) {
            std::fprintf(stderr, "results differ at %d widgets: ours %d widgets sum %.3f, imgui %d widgets sum %.3f\n",
                         count, ours.widgets, ours.sum, side.visible, imguiSum);
            // A mismatch is remembered for the exit code, and the remaining counts still run and
            // print.
            status = 1;
        }
        const double mb = Median(build), ms = Median(steady), mi = Median(imgui);
        std::printf("%8d %12.3f %12.3f %12.3f %10.2f %10.3f\n", count, mb, ms, mi, mb / mi, ms / mi);
    }

    gRowText.reserve(kRows);
    for (int i = 0; i < kRows; ++i) gRowText.push_back("Row " + std::to_string(i));
    RowSource source;
    std::vector<double> listBuild, tableBuild, tableFrame, imguiList;
    ListRows ourRows, imguiRows;
    int tableTexts = 0;
    for (int w = 0; w < 3; ++w) ImGuiListFrame();
    for (int r = 0; r < rounds; ++r) {
        for (int half = 0; half < 2; ++half) {
            if ((r + half) % 2 == 0) {
                std::vector<double> lb, tb, tf;
                for (int f = 0; f < kFramesPerRound; ++f) {
                    auto t0 = Clock::now();
                    // Adding an item lays the whole list out again, so one build a round.
                    if (f == 0) {
                        auto list = BuildList();
                        ViewFrame(*list, device);
                        lb.push_back(Ms(t0, Clock::now()));
                    }
                    // Restarted here because the list, built and destroyed in the block above,
                    // must not count towards the table.
                    t0 = Clock::now();
                    auto table = BuildTable(source);
                    ViewFrame(*table, device);
                    tb.push_back(Ms(t0, Clock::now()));
                    if (f == 0) {
                        for (int g = 0; g < kFramesPerRound; ++g) {
                            const auto s0 = Clock::now();
                            ViewFrame(*table, device);
                            tf.push_back(Ms(s0, Clock::now()));
                        }
                        ourRows = CheckTable(*table);
                        // Read before another view draws, since the next ViewFrame resets the
                        // count. It is shown only in the mismatch message.
                        tableTexts = gTexts;
                    }
                }
                // Holds a single sample, so the median is that sample.
                listBuild.push_back(Median(lb));
                tableBuild.push_back(Median(tb));
                tableFrame.push_back(Median(tf));
            } else {
                std::vector<double> m;
                for (int f = 0; f < kFramesPerRound; ++f) {
                    const auto t0 = Clock::now();
                    imguiRows = ImGuiListFrame();
                    m.push_back(Ms(t0, Clock::now()));
                }
                imguiList.push_back(Median(m));
            }
        }
    }
    if (ourRows.rows != imguiRows.rows || ourRows.shown != imguiRows.shown || ourRows.indexSum != imguiRows.indexSum) {
        std::fprintf(
            stderr,
            "list results differ: table %d rows %d shown (%d labels drawn) sum %lld, imgui %d rows %d shown sum %lld\n",
            ourRows.rows, ourRows.shown, tableTexts, ourRows.indexSum, imguiRows.rows, imguiRows.shown,
            imguiRows.indexSum);
        status = 1;
    }
    // The ratio printed below compares the steady table frame, not its build, with ImGui's frame;
    // under 1 means the table was faster.
    const double ti = Median(tableFrame), mi = Median(imguiList);
    std::printf("\n%8s %12s %12s %12s %12s %10s\n", "rows", "list(ms)", "table(ms)", "table-fr(ms)", "imgui(ms)",
                "table-fr/im");
    std::printf("%8d %12.3f %12.3f %12.3f %12.3f %10.3f   (%d rows on screen)\n", kRows, Median(listBuild),
                Median(tableBuild), ti, mi, ti / mi, ourRows.shown);
    ImGui::DestroyContext();
    vh::ui::SetPlatformCalls(nullptr);
    return status;
}
