<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>MenuBarExtra</name>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>检查更新</source>
        <translation>Check for Updates</translation>
    </message>
    <message>
        <source>重启 Pelmora Island</source>
        <translation>Restart Pelmora Island</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Pelmora Island</source>
        <translation>Pelmora Island</translation>
    </message>
</context>
<context>
    <name>IslandContentView</name>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
</context>
<context>
    <name>PlaybackState</name>
    <message>
        <source>未在播放</source>
        <translation>Not Playing</translation>
    </message>
    <message>
        <source>未知艺人</source>
        <translation>Unknown Artist</translation>
    </message>
    <message>
        <source>未知专辑</source>
        <translation>Unknown Album</translation>
    </message>
</context>
<context>
    <name>IslandHeader</name>
    <message>
        <source>取消固定（已固定）</source>
        <translation>Unpin (pinned)</translation>
    </message>
    <message>
        <source>固定灵动岛</source>
        <translation>Pin the island</translation>
    </message>
    <message>
        <source>System Hub</source>
        <translation>System Hub</translation>
    </message>
</context>
<context>
    <name>TabSelectionView</name>
    <message>
        <source>Home</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>Shelf</source>
        <translation>Shelf</translation>
    </message>
</context>
<context>
    <name>MusicControlsView</name>
    <message>
        <source>加载歌词中…</source>
        <translation>Loading lyrics…</translation>
    </message>
    <message>
        <source>未找到歌词</source>
        <translation>No lyrics found</translation>
    </message>
</context>
<context>
    <name>SystemHubView</name>
    <message>
        <source>内存</source>
        <translation>Memory</translation>
    </message>
    <message>
        <source>磁盘</source>
        <translation>Disk</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>Apps</translation>
    </message>
    <message>
        <source>网速</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>搜索文件名...</source>
        <translation>Search file names...</translation>
    </message>
    <message>
        <source>输入文件名开始搜索</source>
        <translation>Type a file name to search</translation>
    </message>
    <message>
        <source>未找到匹配文件</source>
        <translation>No matching files</translation>
    </message>
    <message>
        <source>/ %1 GB</source>
        <translation>/ %1 GB</translation>
    </message>
</context>
<context>
    <name>FileResultRow</name>
    <message>
        <source>在文件管理器中显示</source>
        <translation>Show in File Manager</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>复制路径</source>
        <translation>Copy Path</translation>
    </message>
    <message>
        <source>复制文件名</source>
        <translation>Copy File Name</translation>
    </message>
</context>
<context>
    <name>CameraPermissionAlert</name>
    <message>
        <source>需要摄像头权限</source>
        <comment>Camera permission alert title</comment>
        <translation>Camera Access Needed</translation>
    </message>
    <message>
        <source>请在系统设置中允许摄像头访问。</source>
        <comment>Camera permission alert message</comment>
        <translation>Please allow camera access in the system settings.</translation>
    </message>
    <message>
        <source>请在系统设置中允许摄像头访问以使用镜像功能。</source>
        <comment>Camera permission alert message</comment>
        <translation>Please allow camera access in the system settings to use the mirror.</translation>
    </message>
    <message>
        <source>打开设置</source>
        <comment>Open settings button</comment>
        <translation>Open Settings</translation>
    </message>
    <message>
        <source>打开系统设置</source>
        <comment>Open system settings button</comment>
        <translation>Open System Settings</translation>
    </message>
    <message>
        <source>取消</source>
        <comment>Cancel button</comment>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>OpenWithActions</name>
    <message>
        <source>未找到兼容应用</source>
        <translation>No Compatible Apps Found</translation>
    </message>
</context>
<context>
    <name>ImageProcessingService</name>
    <message>
        <source>图片太大：超过 2 亿像素，无法处理</source>
        <translation>The image is too large: it has more than 200 megapixels</translation>
    </message>
</context>
</TS>
