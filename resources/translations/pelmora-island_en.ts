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
    <name>OpenWithActions</name>
    <message>
        <source>未找到兼容应用</source>
        <translation>No Compatible Apps Found</translation>
    </message>
</context>
</TS>
