# The framework's root module: the agent, its run loop and stages. Its
# sources sit in kelvar/ itself; kelvar/CMakeLists.txt includes this file.
lt_library(NAME kelvar_agent
  SOURCES agent.cpp error_policy.cpp hook_lists.cpp model_stage.cpp run_emitter.cpp runner.cpp task_pool.cpp
          tool_stage.cpp
  DEPS kelvar_core kelvar_event kelvar_model kelvar_runtime kelvar_stream kelvar_tool platform platform_cancel
       platform_json platform_text Threads::Threads)

lt_test(NAME kelvar_agent_test
  SOURCES agent_test.cpp error_policy_test.cpp model_stage_test.cpp run_emitter_test.cpp task_pool_test.cpp
          tool_stage_test.cpp
  DEPS kelvar_agent TIMEOUT 120)
