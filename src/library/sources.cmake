list(APPEND TAGSMITH_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DirectoryServices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DirectoryText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DriveDirectoryStep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryChooser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryDiscovery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StringTools.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaitKeyFrom.cpp)
