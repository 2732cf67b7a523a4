/*
 * Turns a path's elements into cairo calls, in order, and supplies a tiny context for callers that
 * need only geometry. Points go through the context's current matrix as they are added; only an
 * arc changes that matrix, and only until the arc has been added.
 */
#include "platform/ui/cairo_path.h"

namespace platform::ui {

void appendPath(cairo_t* cr, const UIBezierPath& path) {
    using Kind = UIBezierPath::Element::Kind;
    for (const auto& e : path.elements()) {
        switch (e.kind) {
            case Kind::move:
                cairo_move_to(cr, e.points[0].x, e.points[0].y);
                break;
            case Kind::line:
                // A path that begins with a line starts at that line's end point, with no segment
                // leading up to it.
                if (!cairo_has_current_point(cr)) {
                    cairo_move_to(cr, e.points[0].x, e.points[0].y);
                } else {
                    cairo_line_to(cr, e.points[0].x, e.points[0].y);
                }
                break;
            case Kind::curve:
                cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y,
                               e.points[2].x, e.points[2].y);
                break;
            case Kind::arc: {
                // The arc is a unit-circle arc placed by its transform; the
                // transform is taken off again before the next element so
                // that later points are in path units.
                cairo_matrix_t saved;
                cairo_get_matrix(cr, &saved);
                const cairo_matrix_t placement{e.transform.a, e.transform.b,  e.transform.c,
                                               e.transform.d, e.transform.tx, e.transform.ty};
                // Combined with the caller's matrix rather than put in its place, so the caller's
                // own scale and offset hold for the arc as well.
                cairo_transform(cr, &placement);
                if (e.clockwise) {
                    // Runs towards increasing angles, which is clockwise on screen with y
                    // downwards. A current point is joined to the arc's start by a straight line.
                    cairo_arc(cr, 0, 0, 1, e.startAngle, e.endAngle);
                } else {
                    cairo_arc_negative(cr, 0, 0, 1, e.startAngle, e.endAngle);
                }
                cairo_set_matrix(cr, &saved);
                break;
            }
            case Kind::close:
                cairo_close_path(cr);
                break;
        }
    }
}

ScratchCairo::ScratchCairo()
    : surface(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1)), cr(cairo_create(surface)) {}

ScratchCairo::~ScratchCairo() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

}  // namespace platform::ui
