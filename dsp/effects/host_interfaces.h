#pragma once

namespace effects {

// Interfaces a host may hand to a module, or a module may offer for
// drawing. They appear in the module frame's signatures; no module of this
// library implements or calls them.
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

class table_metadata_iface {
public:
    virtual ~table_metadata_iface() = default;
};

}  // namespace effects
