#include "orvel-cli/commands/auth/account.h"

#include <memory>
#include <ostream>

#include "orvel-cli/commands/auth/commands.h"

namespace orvel::commands::auth {

using command::Command;

void AddAuthCommand(Command& root) {
  Command& group = root.AddCommand(std::make_unique<Command>(Command::Spec{
      .use = "auth", .short_help = "认证、环境相关命令", .long_help = "登录认证，各环境、商户、项目相关命令"}));
  // The four commands that choose a cloud and environment share one set of
  // flag variables; one process runs one command, so each sees its own.
  auto shared = std::make_shared<CloudEnvFlags>();
  group.AddCommand(MakeLoginCommand(shared));
  group.AddCommand(MakeStatusCommand(shared));
  group.AddCommand(MakeLogoutCommand(shared));
  group.AddCommand(MakeRefreshCommand(shared));
  group.AddCommand(MakeSwitchCommand());
  group.AddCommand(MakeListMerchantCommand());
  group.AddCommand(MakeListPlatformCommand());
  group.AddCommand(MakeListProjectCommand());
}

void AddCloudEnvFlags(Command& cmd, CloudEnvFlags& flags) {
  cmd.Flags().String("config", &flags.config, "", "配置文件路径,不建议配置");
  cmd.Flags().String("cloud", &flags.cloud, "",
                     "指定云平台: aws|Helvane|Helvane互娱 -> aws; gcp|Quenra|Quenra海外|Quenra外服|Quenra国际 -> gcp; "
                     "aliyun|Quenra国服|Quenra国内 -> aliyun");
  cmd.Flags().String("env", &flags.env, "", "指定 env(prod/test)对应的是(正式/测试)");
}

}  // namespace orvel::commands::auth
