# The views' benchmarks; they start their own X server and make the demo's districts.
if(SORVIMEND_GUI AND TARGET sv_ui_views)
  sv_benchmark(views_search_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/views_search_bench.cpp ${PROJECT_SOURCE_DIR}/tests/ui/x_server.cpp
            ${PROJECT_SOURCE_DIR}/tests/ui/demo_district.cpp
    DEPS sv_ui_views)
  target_compile_definitions(views_search_bench PRIVATE SV_DEFAULT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
