"""The signal database generator behind tools/codegen/generate.py.

    paths.py           where the tool, its description and its templates lie
    model.py           the model: Database, Group, Signal, Enumeration and the parameters
    load.py            reading a description into the model, and every check of its rules
    templates.py       filling the templates' @NAME@ placeholders, and checking them
    render_common.py   the first line of a generated file, C++ literals
    render_records.py  the records header
    render_tables.py   the signal database tables
    render_adapter.py  the signal adapter, from templates/signal_adapter/
    render_hal.py      the HAL files, from templates/hal/
    render_tools.py    the fsrl tool's frame and DBC tables
    outputs.py         the list of outputs; writing them, comparing them with the files on disk
    cli.py             the command line

Loading checks everything; the renderers raise no DatabaseError. Standard library only.
"""
