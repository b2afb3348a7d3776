// The CPU side of a UI frame, the toolkit beside Dear ImGui building the same
// widgets, timed inside one process; bench/compare-imgui.sh runs it pinned to
// one core.
//
//   vh_ui_bench [ROUNDS]     (default 5)
//   VH_UI_BENCH_PROFILE=full|idle vh_ui_bench     our 1,000-widget frame only,
//                                                 5,000 times, for a profiler
//
// Both sides do a real frame's work up to the GPU submission. Ours: the
// widgets update and draw through the platform's 2D calls into the graphics
// device's batch (text as a quad per glyph from a 13-pixel font atlas), and
// every flush hands the batch's vertices and indices to a hook that counts
// them instead of drawing (the device lives on a headless window; nothing
// reaches the GPU). The root is drawn as a script window is, through
// DrawRetained: a frame after a change walks the tree and records the
// batches it flushes; a frame in which nothing changed (the draw revision
// has not moved) hands the hook the recorded batches again, straight from
// the recording, without walking a view. ImGui: NewFrame ... Render, which
// leaves the finished vertex and index lists in ImDrawData (no renderer
// backend).
//
// The mix, for 100, 1,000 and 10,000 widgets: buttons, sliders, check boxes
// and labels in turn, one per 24-pixel row, all drawn (our device culls
// nothing; ImGui's window is as tall as the rows). Figures per count, each
// the median over the rounds (each round the median of 15 frames):
//   build   ours: create the widgets, lay them out, one frame
//   full    ours: a frame after every slider, box and label was changed
//           (the tree drawn and recorded)
//   idle    ours: a frame in which nothing changed and no input came (the
//           update walk, then the last recording replayed)
//   imgui   ImGui: one frame once its state is warm (every ImGui frame
//           builds everything)
// Rounds alternate the sides. Both sides report the number of widgets they
// drew and the sum of their slider values and checked boxes; the run fails
// when these differ, when a full frame was replayed or an idle one drawn
// again, or when an idle frame handed over other vertex counts than the
// drawing it replays. The vertex counts per frame are printed beside.
//
// Then list views built item by item at 1,000, 10,000 and 100,000 items, and
// 10,000 text rows in a view 612 pixels high: a list view holding every row
// as an item beside a table view whose data source fills reusable cells,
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

#include "bench/round_log.h"
#include "platform/font.h"
#include "platform/graphics_device.h"
#include "platform/vyr_platform.h"
#include "tools/gl_driver_pin.h"
#include "ui/button.h"
#include "ui/check_box.h"
#include "ui/label.h"
#include "ui/list_view.h"
#include "ui/retained_draw.h"
#include "ui/slider.h"
#include "ui/table_view.h"
#include "ui/theme.h"

namespace {

constexpr float kRow = 24;
constexpr float kWidth = 400;
constexpr int kFramesPerRound = 15;
constexpr const char* kFontPath = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// ---------------------------------------------------------------- batch

// What the device submitted since the last reset.
size_t gVertices = 0;
size_t gSubmits = 0;

void CountSubmit(const VYR_Texture*, const vh::platform::Vertex2D*, size_t vertices, const uint16_t*, size_t) {
    gVertices += vertices;
    ++gSubmits;
}

// ---------------------------------------------------------------- ours

struct OurResult {
    int widgets = 0;
    double sum = 0;
};

struct OurTree {
    std::unique_ptr<VYR::UIView> root;
    std::vector<VYR::UISlider*> sliders;
    std::vector<VYR::UICheckBox*> boxes;
    std::vector<bool> boxChecked;  // as built
    VYR::RetainedDrawing kept;     // the root's last drawing
};

OurTree Build(int count) {
    OurTree t;
    t.root = std::make_unique<VYR::UIView>();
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
                c->SetChecked(i % 8 == 2);
                t.boxes.push_back(c);
                t.boxChecked.push_back(i % 8 == 2);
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
    gVertices = gSubmits = 0;
    t.root->Update(1.0f / 60.0f);
    VYR::DrawRetained(*t.root, device, t.kept);
    device->FlushBatch();
}

// Every slider, box and label of the tree changed; `phase` alternates the
// values, and phase 0 is the built state.
void ChangeEverything(OurTree& t, int phase) {
    for (VYR::UISlider* s : t.sliders) s->SetValue(phase ? 0.75f : 0.25f);
    for (size_t b = 0; b < t.boxes.size(); ++b) t.boxes[b]->SetChecked(phase ? !t.boxChecked[b] : t.boxChecked[b]);
    for (VYR::UIView* v : t.root->GetSubviews())
        if (auto* l = dynamic_cast<VYR::UILabel*>(v)) l->SetText(phase ? "Other label text" : "Some label text");
}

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
    std::vector<float> sliders;
    std::vector<char> boxes;
    int visible = 0;
};

void ImGuiFrame(ImGuiSide& s, int count) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(kWidth + 40, kRow * static_cast<float>(count) + 60);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    s.visible = 0;
    size_t slider = 0, box = 0;
    for (int i = 0; i < count; ++i) {
        ImGui::PushID(i);
        switch (i % 4) {
            case 0:
                ImGui::Button("Press", ImVec2(kWidth, kRow - 4));
                break;
            case 1:
                ImGui::SliderFloat("Amount", &s.sliders[slider++], 0.0f, 1.0f);
                break;
            case 2: {
                bool v = s.boxes[box] != 0;
                ImGui::Checkbox("Enabled", &v);
                s.boxes[box++] = v;
                break;
            }
            default:
                ImGui::TextUnformatted("Some label text");
                break;
        }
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

std::vector<std::string> gRowText;

std::unique_ptr<VYR::UIListView> BuildList() {
    auto list = std::make_unique<VYR::UIListView>();
    list->SetFrame({0, 0, kWidth, kListHeight});
    list->SetItemHeight(kRow);
    for (const std::string& text : gRowText) list->AddTextItem(text);
    return list;
}

struct RowSource final : VYR::UITableViewDataSource, VYR::UITableViewDelegate {
    int NumberOfRowsInSection(VYR::UITableView*, int) override { return kRows; }
    VYR::UITableViewCell* GetCell(VYR::UITableView* table, int, int row) override {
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
    table->ReloadData();
    return table;
}

void ViewFrame(VYR::UIView& view, GraphicsDevice* device) {
    gVertices = gSubmits = 0;
    view.Update(1.0f / 60.0f);
    view.Draw(device);
    device->FlushBatch();
}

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
    r.rows = kRows;
    ImGuiListClipper clipper;
    clipper.Begin(kRows, kRow);
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            ImGui::Selectable(gRowText[static_cast<size_t>(i)].c_str(), false, 0, ImVec2(0, kRow));
            ++r.shown;
            r.indexSum += i;
        }
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::Render();
    return r;
}

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    VYR_Window* window = VYR_CreateWindow("ui bench", 640, 480);
    GraphicsDevice* device = window ? VYR_CreateGraphicsDevice(VYR_GetWindowHandle(window), 640, 480, 1) : nullptr;
    if (!device) {
        std::fprintf(stderr, "no graphics device\n");
        return 1;
    }
    vh::platform::test::KeepGlDriverLoaded();
    // Every quad goes into the batch, wherever it lies, and every flush stops
    // at the hook.
    device->SetScissorCulling(false);
    device->SetBatchSubmitHook(&CountSubmit);
    // ImGui's default font is 13 pixels high: the same size here.
    VYR_Font* font = VYR_LoadFont(device, kFontPath, 13, 32, 96);
    if (!font) {
        std::fprintf(stderr, "no font at %s\n", kFontPath);
        return 1;
    }
    VYR::UITheme::Current()->defaultFont = font;
    VYR::UITheme::Current()->headerFont = font;
    VYR::UITheme::Current()->smallFont = font;

    // For a profiler: only our side's frames of 1,000 widgets, with every
    // widget changed before each frame (full) or nothing changed (idle).
    if (const char* mode = std::getenv("VH_UI_BENCH_PROFILE")) {
        OurTree tree = Build(1000);
        const bool full = std::strcmp(mode, "full") == 0;
        const auto t0 = Clock::now();
        for (int f = 0; f < 5000; ++f) {
            if (full) ChangeEverything(tree, f % 2);
            OurFrame(tree, device);
        }
        std::printf("%s frame: %.4f ms\n", full ? "full" : "idle", Ms(t0, Clock::now()) / 5000);
        return 0;
    }

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    // Lets one window's draw list pass 65,536 vertices, as a real renderer would.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    unsigned char* pixels = nullptr;
    int tw = 0, th = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);

    std::printf("%8s %10s %10s %10s %10s %8s %8s %12s %12s\n", "widgets", "build(ms)", "full(ms)", "idle(ms)",
                "imgui(ms)", "full/im", "idle/im", "vertices", "imgui vtx");
    int status = 0;
    for (int count : {100, 1000, 10000}) {
        std::vector<double> build, full, idle, imgui;
        ImGuiSide side;
        side.sliders.assign(static_cast<size_t>(count / 4 + 1), 0.25f);
        side.boxes.resize(static_cast<size_t>(count / 4 + 1));
        for (size_t b = 0; b < side.boxes.size(); ++b) side.boxes[b] = (b * 4 + 2) % 8 == 2;
        for (int w = 0; w < 3; ++w) ImGuiFrame(side, count);  // warm: windows and ids known
        const int imguiVertices = ImGui::GetDrawData()->TotalVtxCount;

        const std::string rowPrefix = std::to_string(count) + " widgets, ";
        VantaHollow::Bench::LogRatio(rowPrefix + "full frame (ms)", "ours", "imgui");
        VantaHollow::Bench::LogRatio(rowPrefix + "idle frame (ms)", "ours", "imgui");
        OurResult ours;
        size_t ourVertices = 0;
        bool framesAsExpected = true;  // full frames drawn again, idle frames replayed with the same vertices
        for (int r = 0; r < rounds; ++r) {
            // Alternate which side goes first.
            for (int half = 0; half < 2; ++half) {
                if ((r + half) % 2 == 0) {
                    std::vector<double> b, fu, id;
                    for (int f = 0; f < kFramesPerRound; ++f) {
                        const auto t0 = Clock::now();
                        OurTree tree = Build(count);
                        OurFrame(tree, device);
                        const auto t1 = Clock::now();
                        b.push_back(Ms(t0, t1));
                        if (f == 0) {
                            for (int g = 0; g < kFramesPerRound; ++g) {
                                ChangeEverything(tree, (g + 1) % 2);
                                const auto s0 = Clock::now();
                                OurFrame(tree, device);
                                fu.push_back(Ms(s0, Clock::now()));
                                framesAsExpected &= tree.kept.LastOutcome() == VYR::RetainedDrawing::Outcome::Recorded;
                            }
                            ChangeEverything(tree, 0);
                            OurFrame(tree, device);
                            const size_t drawnVertices = gVertices;
                            for (int g = 0; g < kFramesPerRound; ++g) {
                                const auto s0 = Clock::now();
                                OurFrame(tree, device);
                                id.push_back(Ms(s0, Clock::now()));
                                framesAsExpected &=
                                    tree.kept.LastOutcome() == VYR::RetainedDrawing::Outcome::Replayed &&
                                    gVertices == drawnVertices;
                            }
                            ours = Check(tree);
                            ourVertices = gVertices;
                        }
                    }
                    build.push_back(Median(b));
                    full.push_back(Median(fu));
                    idle.push_back(Median(id));
                    VantaHollow::Bench::LogRound(rowPrefix + "build (ms)", "ours", build.back());
                    VantaHollow::Bench::LogRound(rowPrefix + "full frame (ms)", "ours", full.back());
                    VantaHollow::Bench::LogRound(rowPrefix + "idle frame (ms)", "ours", idle.back());
                } else {
                    std::vector<double> m;
                    for (int f = 0; f < kFramesPerRound; ++f) {
                        const auto t0 = Clock::now();
                        ImGuiFrame(side, count);
                        m.push_back(Ms(t0, Clock::now()));
                    }
                    imgui.push_back(Median(m));
                    VantaHollow::Bench::LogRound(rowPrefix + "full frame (ms)", "imgui", imgui.back());
                    VantaHollow::Bench::LogRound(rowPrefix + "idle frame (ms)", "imgui", imgui.back());
                }
            }
        }
        double imguiSum = 0;
        for (float v : side.sliders) imguiSum += v;
        imguiSum -= 0.25 * static_cast<double>(side.sliders.size() - static_cast<size_t>((count + 2) / 4));
        for (size_t b = 0; b < static_cast<size_t>((count + 1) / 4); ++b) imguiSum += side.boxes[b] ? 1 : 0;
        if (!framesAsExpected) {
            std::fprintf(stderr, "%d widgets: a full frame was not drawn again or an idle one not replayed whole\n",
                         count);
            status = 1;
        }
        if (ours.widgets != side.visible || std::abs(ours.sum - imguiSum) > 1e-3 || ourVertices == 0) {
            std::fprintf(stderr,
                         "results differ at %d widgets: ours %d widgets sum %.3f (%zu vertices), imgui %d widgets sum "
                         "%.3f\n",
                         count, ours.widgets, ours.sum, ourVertices, side.visible, imguiSum);
            status = 1;
        }
        const double mb = Median(build), mf = Median(full), md = Median(idle), mi = Median(imgui);
        std::printf("%8d %10.3f %10.3f %10.3f %10.3f %8.2f %8.3f %12zu %12d\n", count, mb, mf, md, mi, mf / mi, md / mi,
                    ourVertices, imguiVertices);
    }

    // A list view built item by item (AddTextItem), then one frame: the
    // cost per item must not grow with the length of the list.
    std::printf("\n%8s %12s %14s %12s %12s\n", "items", "build(ms)", "per item(us)", "add(ms)", "frame(ms)");
    for (int n : {1000, 10000, 100000}) {
        std::vector<std::string> texts;
        texts.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) texts.push_back("Row " + std::to_string(i));
        std::vector<double> times, adds, frames;
        for (int r = 0; r < rounds; ++r) {
            const auto t0 = Clock::now();
            auto list = std::make_unique<VYR::UIListView>();
            list->SetFrame({0, 0, kWidth, kListHeight});
            list->SetItemHeight(kRow);
            for (const std::string& text : texts) list->AddTextItem(text);
            const auto t1 = Clock::now();
            ViewFrame(*list, device);
            const auto t2 = Clock::now();
            times.push_back(Ms(t0, t2));
            adds.push_back(Ms(t0, t1));
            frames.push_back(Ms(t1, t2));
            VantaHollow::Bench::LogRound("list of " + std::to_string(n) + ", build per item (us)", "ours",
                                         times.back() * 1000.0 / n);
            const VYR_Rect last = list->GetItems().back()->GetFrame();
            if (last.y != static_cast<float>(n - 1) * (kRow + 1)) {
                std::fprintf(stderr, "list of %d: the last item is at %.1f\n", n, last.y);
                status = 1;
            }
        }
        const double m = Median(times);
        std::printf("%8d %12.3f %14.3f %12.3f %12.3f\n", n, m, m * 1000.0 / n, Median(adds), Median(frames));
    }

    gRowText.reserve(kRows);
    for (int i = 0; i < kRows; ++i) gRowText.push_back("Row " + std::to_string(i));
    RowSource source;
    const std::string rows = std::to_string(kRows) + " rows, ";
    const std::string listRow = rows + "list view build and frame (ms)";
    const std::string tableRow = rows + "table view build and frame (ms)";
    const std::string tableFrameRow = rows + "table frame beside a clipped list (ms)";
    VantaHollow::Bench::LogRatio(tableFrameRow, "ours", "imgui");
    std::vector<double> listBuild, tableBuild, tableFrame, imguiList;
    ListRows ourRows, imguiRows;
    size_t tableVertices = 0;
    for (int w = 0; w < 3; ++w) ImGuiListFrame();
    for (int r = 0; r < rounds; ++r) {
        for (int half = 0; half < 2; ++half) {
            if ((r + half) % 2 == 0) {
                std::vector<double> lb, tb, tf;
                for (int f = 0; f < kFramesPerRound; ++f) {
                    auto t0 = Clock::now();
                    if (f == 0) {
                        auto list = BuildList();
                        ViewFrame(*list, device);
                        lb.push_back(Ms(t0, Clock::now()));
                    }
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
                        tableVertices = gVertices;
                    }
                }
                listBuild.push_back(Median(lb));
                tableBuild.push_back(Median(tb));
                tableFrame.push_back(Median(tf));
                VantaHollow::Bench::LogRound(listRow, "ours list", listBuild.back());
                VantaHollow::Bench::LogRound(tableRow, "ours table", tableBuild.back());
                VantaHollow::Bench::LogRound(tableFrameRow, "ours", tableFrame.back());
            } else {
                std::vector<double> m;
                for (int f = 0; f < kFramesPerRound; ++f) {
                    const auto t0 = Clock::now();
                    imguiRows = ImGuiListFrame();
                    m.push_back(Ms(t0, Clock::now()));
                }
                imguiList.push_back(Median(m));
                VantaHollow::Bench::LogRound(tableFrameRow, "imgui", imguiList.back());
            }
        }
    }
    if (ourRows.rows != imguiRows.rows || ourRows.shown != imguiRows.shown || ourRows.indexSum != imguiRows.indexSum) {
        std::fprintf(
            stderr,
            "list results differ: table %d rows %d shown (%zu vertices) sum %lld, imgui %d rows %d shown sum %lld\n",
            ourRows.rows, ourRows.shown, tableVertices, ourRows.indexSum, imguiRows.rows, imguiRows.shown,
            imguiRows.indexSum);
        status = 1;
    }
    const double ti = Median(tableFrame), mi = Median(imguiList);
    std::printf("\n%8s %12s %12s %12s %12s %10s\n", "rows", "list(ms)", "table(ms)", "table-fr(ms)", "imgui(ms)",
                "table-fr/im");
    std::printf("%8d %12.3f %12.3f %12.3f %12.3f %10.3f   (%d rows on screen)\n", kRows, Median(listBuild),
                Median(tableBuild), ti, mi, ti / mi, ourRows.shown);
    ImGui::DestroyContext();
    VYR_UnloadFont(font);
    VYR_DestroyGraphicsDevice(device);
    VYR_DestroyWindow(window);
    return status;
}
