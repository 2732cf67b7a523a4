#pragma once

namespace effects {

// Interfaces a host may hand to a module, or a module may offer for
// drawing. They appear in the module frame's signatures; no module of this
// library implements or calls them, except the drawing context, which the
// graph queries of the crossover and the bit reducer use.
class progress_report_iface {
public:
    virtual ~progress_report_iface() = default;
};

class send_configure_iface {
public:
    virtual ~send_configure_iface() = default;
};

class send_updates_iface {
public:
    virtual ~send_updates_iface() = default;
};

class line_graph_iface {
public:
    virtual ~line_graph_iface() = default;
};

class phase_graph_iface {
public:
    virtual ~phase_graph_iface() = default;
};

// A drawing context handed to the graph queries of the library's blocks:
// they set the colour and the line width of what they draw. A host
// implements what its drawing supports; the rest draws as it would anyway.
class cairo_iface {
public:
    virtual ~cairo_iface() = default;
    // Components 0..1.
    virtual void set_source_rgba(float r, float g, float b, float a) { (void)r, (void)g, (void)b, (void)a; }
    virtual void set_line_width(float width) { (void)width; }
};

class table_metadata_iface {
public:
    virtual ~table_metadata_iface() = default;
};

}  // namespace effects
