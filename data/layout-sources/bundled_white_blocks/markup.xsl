<?xml version="1.0" encoding="UTF-8"?>
<!-- White blocks: no rules, open cells, warm brown headings under a hairline. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="common.xsl"/>
  <xsl:variable name="accent-red" select="0.45"/>
  <xsl:variable name="accent-green" select="0.29"/>
  <xsl:variable name="accent-blue" select="0.14"/>
  <xsl:variable name="quiet-red" select="0.4"/>
  <xsl:variable name="quiet-green" select="0.36"/>
  <xsl:variable name="quiet-blue" select="0.32"/>
  <xsl:variable name="rule" select="'0'"/>
  <xsl:variable name="padding" select="'3.5mm'"/>
  <xsl:variable name="section-bar" select="'hairline.svg'"/>
</xsl:stylesheet>
