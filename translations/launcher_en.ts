<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>DiskSpaceCheck</name>
    <message>
        <source>磁盘空间不足! 需要: %1, 可用: %2</source>
        <translation>Not enough disk space! Needed: %1, free: %2</translation>
    </message>
</context>
<context>
    <name>FatalError</name>
    <message>
        <source>文件读取错误!</source>
        <translation> could not be read!</translation>
    </message>
</context>
<context>
    <name>GameLauncher</name>
    <message>
        <source>游戏exe不存在! Path: </source>
        <translation>The game's program is missing! Path: </translation>
    </message>
</context>
<context>
    <name>ListCheck</name>
    <message>
        <source>更新列表校验失败! 
File: %1</source>
        <translation>The update list failed its check! 
File: %1</translation>
    </message>
</context>
<context>
    <name>LoginPageNote</name>
    <message>
        <source>无法连接登录服务器, 请检查网络后重试</source>
        <translation>Cannot reach the login server. Please check your network and try again.</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Retry</translation>
    </message>
</context>
<context>
    <name>MainDialog</name>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>是否退出微端? </source>
        <translation>Exit the launcher? </translation>
    </message>
</context>
<context>
    <name>TrayTip</name>
    <message>
        <source>%1微端</source>
        <translation>%1 launcher</translation>
    </message>
</context>
<context>
    <name>UpdateFlow</name>
    <message>
        <source>下载失败! 
File: %1</source>
        <translation>Download failed! 
File: %1</translation>
    </message>
    <message>
        <source>启动进程失败! 进程名称: %1 错误代码: %2</source>
        <translation>Could not start the process! Process: %1 Error code: %2</translation>
    </message>
    <message>
        <source>解压失败! 错误代码: %1</source>
        <translation>Unpacking failed! Error code: %1</translation>
    </message>
</context>
<context>
    <name>UpdateProgress</name>
    <message>
        <source>%1分%2秒</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>正在下载微端, 请稍后!</source>
        <translation>Downloading the game client, please wait!</translation>
    </message>
    <message>
        <source>正在更新资源, 请稍后!</source>
        <translation>Updating the game's files, please wait!</translation>
    </message>
    <message>
        <source>%1    当前下载速度: %2kb/s,     剩余下载时间: %3</source>
        <translation>%1    Speed: %2 KB/s,    Time left: %3</translation>
    </message>
    <message>
        <source>正在校验游戏文件, 请稍后!</source>
        <translation>Checking the game's files, please wait!</translation>
    </message>
    <message>
        <source>%1    当前校验速度: %2kb/s,     剩余校验时间: %3</source>
        <translation>%1    Speed: %2 KB/s,    Time left: %3</translation>
    </message>
</context>
<context>
    <name>UpdateRun</name>
    <message>
        <source>资源更新完成, 准备启动游戏!</source>
        <translation>The game's files are up to date, starting the game!</translation>
    </message>
    <message>
        <source>正在解压游戏客户端!</source>
        <translation>Unpacking the game client!</translation>
    </message>
    <message>
        <source>解压完成!</source>
        <translation>Unpacked!</translation>
    </message>
    <message>
        <source>立即启动游戏!</source>
        <translation>Starting the game now!</translation>
    </message>
</context>
</TS>
