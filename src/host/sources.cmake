# Three separate lists: the terminal, the printer and the drives.
include(${CMAKE_CURRENT_LIST_DIR}/terminal.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/printer.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/disk.cmake)
