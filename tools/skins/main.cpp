// qormkskins: draws the client's skin images into a folder: Skin.png (title band, borders,
// the title bar's and the navigation buttons' normal, hover and pushed cells), tabitem.png
// (active, inactive and hover tab cells) and Logo.png. The cells lie where the client's
// chrome reads them. The committed files in res/ are this tool's output:
//   qormkskins res
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

struct Rgb
{
    double r, g, b;
};

constexpr Rgb Hex(unsigned v)
{
    // Each byte becomes a fraction of 255: for example, 0x336699 gives 0.2, 0.4 and 0.6.
    return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}

const Rgb kBorder = Hex(0x6F8FAF);
const Rgb kBandTop = Hex(0xF3F8FD);
const Rgb kBandBottom = Hex(0xC9DDF1);
const Rgb kFill = Hex(0xEEF3F8);
const Rgb kGlyph = Hex(0x24557F);
const Rgb kHover = Hex(0xFFFFFF);
const Rgb kPushed = Hex(0x9DBFDD);
const Rgb kClose = Hex(0xD64533);
const Rgb kClosePushed = Hex(0xA42E20);

void Source(cairo_t* cr, const Rgb& c, double alpha = 1.0)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // A new sub-path keeps cairo from drawing a line from the current point to the first arc. The
    // four quarter arcs go clockwise from the top-right corner, and r must not exceed half of w or
    // h.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Only inside the cell: nothing a cell draws reaches its neighbours.
void ClipTo(cairo_t* cr, double x, double y, double w, double h)
{
    // cairo_clip intersects with the clip already set, so without the reset each later cell would
    // be clipped to nothing outside the earlier one.
    cairo_reset_clip(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
}

enum class State
{
    Normal,
    Hover,
    Pushed,
};

// The title band: a light gradient with a one-pixel border at its top and left, so that the
// cells for the borders (0,2-1,10 and 3,0-10,1) are the border colour.
void DrawBand(cairo_t* cr)
{
    ClipTo(cr, 0, 0, 60, 49);
    // The gradient runs down the band's 49 pixel rows; the border strips drawn next cover row 0
    // and columns 0 and 59.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, 49);
    cairo_pattern_add_color_stop_rgb(gradient, 0, kBandTop.r, kBandTop.g, kBandTop.b);
    cairo_pattern_add_color_stop_rgb(gradient, 1, kBandBottom.r, kBandBottom.g, kBandBottom.b);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
    Source(cr, kBorder);
    cairo_rectangle(cr, 0, 0, 60, 1);
    cairo_rectangle(cr, 0, 0, 1, 49);
    cairo_rectangle(cr, 59, 0, 1, 49);
    cairo_fill(cr);
    // The fill below the tab row.
    ClipTo(cr, 0, 83, 10, 7);
    Source(cr, kFill);
    cairo_paint(cr);
}

// The background of a button cell in a state; close buttons turn red.
void ButtonFace(cairo_t* cr, double x, double y, double w, double h, State state, bool close, bool round)
{
    // A normal cell gets no face and stays transparent, so the state shows only in hover and
    // pushed cells.
    if (state == State::Normal)
        return;
    if (round)
        cairo_arc(cr, x + w / 2, y + h / 2, std::min(w, h) / 2 - 1, 0, 2 * M_PI);
    else
        RoundedRect(cr, x + 1, y + 1, w - 2, h - 2, 3);
    if (close)
        Source(cr, state == State::Hover ? kClose : kClosePushed);
    else
        Source(cr, state == State::Hover ? kHover : kPushed, state == State::Hover ? 0.85 : 1.0);
    // The face is filled and then stroked along the same path, giving a border at 0.8 alpha.
    cairo_fill_preserve(cr);
    Source(cr, kBorder, 0.8);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void GlyphPen(cairo_t* cr, State state, bool close, double width)
{
    // On the red face of a hovered or pushed close button the glyph is white; everywhere else it
    // uses the glyph colour.
    Source(cr, close && state != State::Normal ? Hex(0xFFFFFF) : kGlyph);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

// A circular arrow around cx, cy (refresh): clockwise from the right round to the top,
// with its head there pointing on.
void CircleArrow(cairo_t* cr, double cx, double cy, double r)
{
    cairo_new_path(cr);
    // In cairo's downward y space the angles run clockwise from the right, so an arc from 0 to
    // 1.45π ends just short of the top at 1.5π.
    cairo_arc(cr, cx, cy, r, 0, 1.45 * M_PI);
    cairo_stroke(cr);
    double e = 1.45 * M_PI;
    double px = cx + r * std::cos(e), py = cy + r * std::sin(e);
    double tx = -std::sin(e), ty = std::cos(e); // along the arc
    double nx = std::cos(e), ny = std::sin(e);  // outward
    // For r = 7 the head's tip lies 5.25 ahead along the arc, and its base reaches 3.5 to each
    // side of the arc's end.
    double h = r * 0.75, w = r * 0.5;
    cairo_move_to(cr, px + tx * h, py + ty * h);
    cairo_line_to(cr, px + nx * w, py + ny * w);
    cairo_line_to(cr, px - nx * w, py - ny * w);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// An arrow pointing left (direction -1) or right (1).
void Arrow(cairo_t* cr, double cx, double cy, double size, int direction)
{
    cairo_new_path(cr);
    // The shaft spans 2·size through the centre. The head's two strokes meet at the tip and start
    // 0.1·size past the centre, 0.8·size above and below: for size 7 and direction 1, they start
    // at cx + 0.7, cy ∓ 5.6.
    cairo_move_to(cr, cx - direction * size, cy);
    cairo_line_to(cr, cx + direction * size, cy);
    cairo_move_to(cr, cx + direction * size * 0.1, cy - size * 0.8);
    cairo_line_to(cr, cx + direction * size, cy);
    cairo_line_to(cr, cx + direction * size * 0.1, cy + size * 0.8);
    cairo_stroke(cr);
}

// An arrow down onto a tray (update: fetch what is new).
void Download(cairo_t* cr, double cx, double cy, double s)
{
    cairo_new_path(cr);
    cairo_move_to(cr, cx, cy - s);
    cairo_line_to(cr, cx, cy + 0.3 * s);
    cairo_move_to(cr, cx - 0.55 * s, cy - 0.25 * s);
    cairo_line_to(cr, cx, cy + 0.3 * s);
    cairo_line_to(cr, cx + 0.55 * s, cy - 0.25 * s);
    // The tray is an open U spanning 2s across and 0.45s to s below the centre: for s = 6, from cy
    // + 2.7 to cy + 6.
    cairo_move_to(cr, cx - s, cy + 0.45 * s);
    cairo_line_to(cr, cx - s, cy + s);
    cairo_line_to(cr, cx + s, cy + s);
    cairo_line_to(cr, cx + s, cy + 0.45 * s);
    cairo_stroke(cr);
}

void House(cairo_t* cr, double cx, double cy, double s)
{
    cairo_new_path(cr);
    // The path has three open strokes: the roof, the walls from 0.35s above the centre down to
    // 0.8s below it, and a door 0.4s wide.
    cairo_move_to(cr, cx - s, cy - 0.1 * s);
    cairo_line_to(cr, cx, cy - s);
    cairo_line_to(cr, cx + s, cy - 0.1 * s);
    cairo_move_to(cr, cx - 0.7 * s, cy - 0.35 * s);
    cairo_line_to(cr, cx - 0.7 * s, cy + 0.8 * s);
    cairo_line_to(cr, cx + 0.7 * s, cy + 0.8 * s);
    cairo_line_to(cr, cx + 0.7 * s, cy - 0.35 * s);
    cairo_move_to(cr, cx - 0.2 * s, cy + 0.8 * s);
    cairo_line_to(cr, cx - 0.2 * s, cy + 0.25 * s);
    cairo_line_to(cr, cx + 0.2 * s, cy + 0.25 * s);
    cairo_line_to(cr, cx + 0.2 * s, cy + 0.8 * s);
    cairo_stroke(cr);
}

enum class Glyph
{
    Update,
    Minimise,
    Close,
    Back,
    Forward,
    Home,
    Refresh,
};

void DrawButton(cairo_t* cr, double x, double y, double w, double h, Glyph glyph, State state)
{
    ClipTo(cr, x, y, w, h);
    bool close = glyph == Glyph::Close;
    // The round face depends on the enum order: every glyph from Back on is drawn round, so
    // reordering Glyph changes which buttons are round.
    bool round = glyph >= Glyph::Back;
    ButtonFace(cr, x, y, w, h, state, close, round);
    // Pushing moves only the glyph, one pixel right and down; the face stays where it is.
    double shift = state == State::Pushed ? 1 : 0;
    double cx = x + w / 2 + shift, cy = y + h / 2 + shift;
    // Round buttons get a thicker pen, 2.4 against 1.8.
    GlyphPen(cr, state, close, round ? 2.4 : 1.8);
    switch (glyph) {
    case Glyph::Update:
        Download(cr, cx, cy, 6);
        break;
    case Glyph::Minimise:
        cairo_move_to(cr, cx - 5, cy + 4);
        cairo_line_to(cr, cx + 5, cy + 4);
        cairo_stroke(cr);
        break;
    case Glyph::Close:
        cairo_move_to(cr, cx - 4.5, cy - 4.5);
        cairo_line_to(cr, cx + 4.5, cy + 4.5);
        cairo_move_to(cr, cx + 4.5, cy - 4.5);
        cairo_line_to(cr, cx - 4.5, cy + 4.5);
        cairo_stroke(cr);
        break;
    case Glyph::Back:
        Arrow(cr, cx, cy, 7, -1);
        break;
    case Glyph::Forward:
        Arrow(cr, cx, cy, 7, 1);
        break;
    case Glyph::Home:
        House(cr, cx, cy, 8);
        break;
    case Glyph::Refresh:
        CircleArrow(cr, cx, cy, 7);
        break;
    }
}

bool Save(cairo_surface_t* surface, const std::string& path)
{
    // The PNG writer's status is the only failure reported; a failed write is named on stderr, and
    // the caller ends with status 1.
    if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "qormkskins: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool MakeSkin(const std::string& folder)
{
    // Every cell position below is counted in this 164 by 273 image.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 164, 273);
    cairo_t* cr = cairo_create(surface);
    DrawBand(cr);
    // Title-bar buttons: rows 123-143, 144-165, 166-185.
    struct Row
    {
        State state;
        double top, height;
    };
    // Each state row uses the same x positions for the update, minimise and close cells; only the
    // row's top and height change.
    const Row titleRows[] = {{State::Normal, 123, 20}, {State::Hover, 144, 21}, {State::Pushed, 166, 19}};
    for (const Row& row : titleRows) {
        DrawButton(cr, 0, row.top, 24, row.height, Glyph::Update, row.state);
        DrawButton(cr, 54, row.top, 24, row.height, Glyph::Minimise, row.state);
        DrawButton(cr, 129, row.top, 35, row.height, Glyph::Close, row.state);
    }
    // Navigation buttons: rows 191, 218, 245, 28 high; neighbouring rows share one pixel
    // row, which each cell leaves empty.
    const Row navRows[] = {{State::Hover, 192, 26}, {State::Normal, 219, 26}, {State::Pushed, 246, 26}};
    for (const Row& row : navRows) {
        DrawButton(cr, 0, row.top, 35, row.height, Glyph::Back, row.state);
        DrawButton(cr, 35, row.top, 28, row.height, Glyph::Forward, row.state);
        DrawButton(cr, 108, row.top, 28, row.height, Glyph::Home, row.state);
        DrawButton(cr, 136, row.top, 28, row.height, Glyph::Refresh, row.state);
    }
    // The context is released first; the surface keeps its own reference until it is destroyed
    // after saving.
    cairo_destroy(cr);
    bool saved = Save(surface, folder + "/Skin.png");
    cairo_surface_destroy(surface);
    return saved;
}

bool MakeTabs(const std::string& folder)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 176, 180);
    cairo_t* cr = cairo_create(surface);
    struct Cell
    {
        double top;
        Rgb upper, lower;
    };
    // Active, inactive, hover.
    const Cell cells[] = {{0, Hex(0xFFFFFF), Hex(0xF4F8FC)}, {60, Hex(0xDCE8F4), Hex(0xB9CFE6)},
                          {120, Hex(0xF2F7FC), Hex(0xD3E3F3)}};
    for (const Cell& cell : cells) {
        // Each tab cell is 60 rows high, at 0, 60 and 120.
        ClipTo(cr, 0, cell.top, 176, 60);
        // The outline starts 3 rows below the cell's top and is 66 high, so it reaches 9 rows past
        // the clip. Its lower corners and bottom edge are cut off, leaving a tab that is open at
        // the bottom.
        RoundedRect(cr, 2, cell.top + 3, 172, 66, 12);
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, cell.top, 0, cell.top + 60);
        cairo_pattern_add_color_stop_rgb(gradient, 0, cell.upper.r, cell.upper.g, cell.upper.b);
        cairo_pattern_add_color_stop_rgb(gradient, 1, cell.lower.r, cell.lower.g, cell.lower.b);
        cairo_set_source(cr, gradient);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(gradient);
        Source(cr, kBorder);
        // A 3-pixel stroke centred on x = 2 covers columns 0.5 to 3.5, which keeps the border
        // inside the image's edge.
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    bool saved = Save(surface, folder + "/tabitem.png");
    cairo_surface_destroy(surface);
    return saved;
}

bool MakeLogo(const std::string& folder)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 80);
    cairo_t* cr = cairo_create(surface);
    RoundedRect(cr, 2, 2, 76, 76, 16);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, 80);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.20, 0.55, 0.85);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.05, 0.30, 0.55);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    // A shopping bag: body and handle.
    cairo_set_source_rgb(cr, 1, 1, 1);
    // The body is a trapezoid, 34 wide at y 31 and widening to 44 at y 66.
    cairo_move_to(cr, 23, 31);
    cairo_line_to(cr, 57, 31);
    cairo_line_to(cr, 62, 66);
    cairo_line_to(cr, 18, 66);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_line_width(cr, 3.5);
    cairo_new_path(cr);
    // The arcs from π to 2π are the upper half-circles. The new sub-path keeps the two handles
    // from being joined by a line.
    cairo_arc(cr, 33, 31, 6, M_PI, 2 * M_PI);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 47, 31, 6, M_PI, 2 * M_PI);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.10, 0.40, 0.70);
    cairo_set_line_width(cr, 4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // A T-shaped mark in blue, with round caps, drawn over the white body.
    cairo_move_to(cr, 31, 45);
    cairo_line_to(cr, 49, 45);
    cairo_move_to(cr, 40, 45);
    cairo_line_to(cr, 40, 59);
    cairo_stroke(cr);
    cairo_destroy(cr);
    bool saved = Save(surface, folder + "/Logo.png");
    cairo_surface_destroy(surface);
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qormkskins FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    // The && stops at the first image that fails, so a failed Skin.png leaves tabitem.png and
    // Logo.png unwritten; any failure exits with 1, a wrong argument count with 2.
    return MakeSkin(folder) && MakeTabs(folder) && MakeLogo(folder) ? 0 : 1;
}
