# The program through the desktop's accessibility bus (AT-SPI), each run in its own private
# session (Xvfb, D-Bus session bus, AT-SPI bus); see a11y.sh and no_bus.sh.
if(TARGET sorvimend AND TARGET demo-service AND TARGET demo-verify)
  foreach(case mobile-id id-card error focus orca)
    string(REPLACE "-" "_" name ${case})
    add_test(NAME a11y_${name}
      COMMAND env -u DISPLAY ${CMAKE_CURRENT_LIST_DIR}/a11y.sh ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/tests/a11y-${case} ${case})
    set_tests_properties(a11y_${name} PROPERTIES LABELS "e2e;integration;a11y" TIMEOUT 300)
  endforeach()
  add_test(NAME a11y_no_bus
    COMMAND env -u DISPLAY ${CMAKE_CURRENT_LIST_DIR}/no_bus.sh ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/tests/a11y-no-bus)
  set_tests_properties(a11y_no_bus PROPERTIES LABELS "e2e;integration;a11y" TIMEOUT 300)
endif()
